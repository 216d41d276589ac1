// A DLL that lies beside the test program only: loading it "from the system" must fail.
extern "C" __declspec(dllexport) int KelbrinPlanted() { return 1; }
