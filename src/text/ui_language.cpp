/*
 * Applies the rule of IsFrenchLanguageId to the user's Windows display language.
 */
#include "text/ui_language.h"

#include <windows.h>

bool ChooseUiLanguage() { return IsFrenchLanguageId(GetUserDefaultUILanguage()); }
