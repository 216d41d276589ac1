// The window layer's own texts, exactly as the user sees them.
#pragma once

namespace ui::messages {

// The default error report's text for an error that carries none.
inline constexpr char16_t kUnknownError[] = u"Erro desconhecido";

}  // namespace ui::messages
