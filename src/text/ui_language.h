#pragma once
#include <stdint.h>

// French when the primary language (low 10 bits) of a Windows language
// identifier is LANG_FRENCH, whatever the region; English otherwise.
bool IsFrenchLanguageId(uint16_t languageId);

// The rule above applied to the user's Windows interface language.
bool ChooseUiLanguage();
