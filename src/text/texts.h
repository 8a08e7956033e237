#pragma once

// Every text the launcher shows, each in French and in English.
enum TextId {
  TXT_PACKAGE_MISSING,
  TXT_PACKAGE_DAMAGED,
  TXT_WRITE_FAILED,
  TXT_BLOCKED,        // format string with one %u: the Windows error code
  TXT_START_FAILED,   // format string with one %u: the Windows error code
  TXT_NOT_TRUSTED,    // format string with one %08X: the verification's code
  TXT_TAGLINE,
  TXT_CHECKING,
  TXT_PRODUCT,        // "Tirvo" in both languages
  TXT_PATH_TOO_LONG,
  TEXT_COUNT
};

// The NUL-terminated text of id in the chosen language; a constant with static
// lifetime, never freed.
const wchar_t* GetText(TextId id, bool isFrench);
