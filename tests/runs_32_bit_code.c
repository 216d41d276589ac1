/* Whether this machine runs 32-bit x86 code: built static with gcc -m32, so that nothing but
   the kernel's 32-bit support decides. Some kernels refuse such programs (their 32-bit
   emulation is off); there wine32 cannot start either, and the i686 Windows tests do not run. */
#include <stdio.h>

int main(void) {
  if (sizeof(void*) != 4) return 1;
  fputs("32-bit code runs\n", stdout);
  return 0;
}
