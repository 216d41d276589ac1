// The program's own texts, exactly as the user sees them: the window's caption, the status
// panel's texts through the update, and the texts of the two message boxes it shows.
#pragma once

namespace app::messages {

// The window's caption, and the status text while the parameters are read.
inline constexpr char16_t kTitle[] = u"Atualização de sistema";
// The status panel's design text, shown until the first timer tick.
inline constexpr char16_t kStatusPanelDesign[] = u"PnInforma";

inline constexpr char16_t kDownloading[] = u"Realizando download do arquivo";
inline constexpr char16_t kUnpacking[] = u"Descompactando o arquivo";
inline constexpr char16_t kUpdated[] = u"Sistema atualizado com sucesso";

inline constexpr char16_t kParametersMissing[] = u"É necessário passar os parametros";
// Followed by the extraction's own text.
inline constexpr char16_t kUnpackingFailed[] = u"Erro ao descompactar o arquivo:\r\n";

}  // namespace app::messages
