#pragma once
// Letters and numbers as Unicode classes them (general categories L and N),
// for cleaning names that other programs register: a Cyrillic or accented
// letter is kept like an ASCII one, punctuation and symbols are not.
namespace common {

bool is_unicode_alphanumeric(char32_t c);

} // namespace common
