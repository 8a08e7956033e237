/*
 * Keeps the launcher's texts in one constant table, a row for each TextId, from which GetText
 * picks the row by id and the column by language. Nothing but position ties a row to its id, so a
 * text added or moved in the enum needs the same place in the table.
 */
#include "text/texts.h"

namespace {

// French comes first in each row; swapped strings would still compile and show the wrong language.
// Where a text is a format string, both versions must take the same arguments, as the caller
// formats whichever it gets with the same values.
struct TextPair {
  const wchar_t* french;
  const wchar_t* english;
};

// Indexed by TextId. Non-ASCII characters are written as escapes so that the
// exact code points (guillemets, ellipsis, em dash, accented letters) do not
// depend on how an editor saves this file.
const TextPair TEXTS[TEXT_COUNT] = {
    {L"Le fichier \u00AB Tirvo.pak \u00BB est introuvable.\n\nIl doit se trouver \u00E0 c\u00F4t\u00E9 de ce programme. Si vous l'avez lanc\u00E9 depuis le fichier zip, faites d'abord un clic droit sur le zip, puis \u00AB Extraire tout\u2026 \u00BB, puis lancez le programme depuis le dossier obtenu.",
     L"The file \u00AB Tirvo.pak \u00BB cannot be found.\n\nIt must be next to this program. If you started it from inside the zip file, first right-click the zip, then \u00AB Extract All\u2026 \u00BB, then start the program from the extracted folder."},  // TXT_PACKAGE_MISSING
    {L"Le fichier \u00AB Tirvo.pak \u00BB est ab\u00EEm\u00E9 (t\u00E9l\u00E9chargement incomplet ?).\n\nT\u00E9l\u00E9chargez de nouveau Tirvo.",
     L"The file \u00AB Tirvo.pak \u00BB is damaged (incomplete download?).\n\nPlease download Tirvo again."},  // TXT_PACKAGE_DAMAGED
    {L"Impossible d'\u00E9crire l'installateur dans le dossier temporaire de Windows.",
     L"Unable to write the installer to the Windows temporary folder."},  // TXT_WRITE_FAILED
    {L"Windows a bloqu\u00E9 l'installateur de Tirvo (code %u).",
     L"Windows blocked the Tirvo installer (code %u)."},  // TXT_BLOCKED
    {L"L'installateur de Tirvo n'a pas pu d\u00E9marrer (code %u).",
     L"The Tirvo installer could not start (code %u)."},  // TXT_START_FAILED
    {L"Le fichier \u00AB Tirvo.pak \u00BB ne contient pas un installateur de l'\u00E9diteur de ce programme (code 0x%08X).\n\nT\u00E9l\u00E9chargez de nouveau Tirvo.",
     L"The file \u00AB Tirvo.pak \u00BB does not hold an installer from the publisher of this program (code 0x%08X).\n\nPlease download Tirvo again."},  // TXT_NOT_TRUSTED
    {L"Pont 32 / 64 bits et rack modulaire \u2014 Maubrac",
     L"32 / 64-bit bridge and modular rack \u2014 Maubrac"},  // TXT_TAGLINE
    {L"Windows examine Tirvo avant l'installation, cela peut prendre quelques secondes.",
     L"Windows is checking Tirvo before installation, this may take a few seconds."},  // TXT_CHECKING
    {L"Tirvo",
     L"Tirvo"},  // TXT_PRODUCT
    {L"Le chemin de l'installateur de Tirvo dans le dossier temporaire de Windows serait trop long.",
     L"The path of the Tirvo installer in the Windows temporary folder would be too long."},  // TXT_PATH_TOO_LONG
};

}  // namespace

// The id is not checked against the table, so it must be below TEXT_COUNT, which is itself no
// text. GetText(TXT_TAGLINE, false) reads index 6, the seventh row, and returns its English
// string.
const wchar_t* GetText(TextId id, bool isFrench) {
  const TextPair& pair = TEXTS[id];
  return isFrench ? pair.french : pair.english;
}
