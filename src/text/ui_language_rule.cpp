/*
 * Tells French by the primary language bits alone.
 */
#include "text/ui_language.h"

namespace {
const uint16_t PRIMARY_LANGUAGE_MASK = 0x3FF;
const uint16_t PRIMARY_LANGUAGE_FRENCH = 0x0C;  // LANG_FRENCH
}  // namespace

bool IsFrenchLanguageId(uint16_t languageId) {
  // 0x0C0C (Canada) masks to 0x0C, French; 0x0409 to 0x09, not.
  return (languageId & PRIMARY_LANGUAGE_MASK) == PRIMARY_LANGUAGE_FRENCH;
}
