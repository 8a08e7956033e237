// The run's final message after a launch, with the texts the user reads. The error
// codes the shell cannot be made to return here (1223, 225, 226) are covered by
// feeding the launch results directly.
#include <string>

#include "install/report.h"
#include "test_window.h"

namespace {

using ReportTest = SplashStandIn;

TEST_F(ReportTest, LaunchOutcomesEndWithTheirMessageAndText) {
  struct Case {
    LaunchResult result;
    bool isFrench;
    UINT message;
    // nullptr means that errorText must still be empty afterwards.
    const wchar_t* text;  // for WMU_SHOW_ERROR
  };
  // The code is printed as unsigned decimal: 0xFFFFFFFF reads 4294967295, not -1.
  const Case cases[] = {
      {{true, 0}, false, WMU_CLOSE, nullptr},
      {{false, ERROR_CANCELLED}, false, WMU_CLOSE, nullptr},
      {{false, ERROR_CANCELLED}, true, WMU_CLOSE, nullptr},
      {{false, 225}, false, WMU_SHOW_ERROR, L"Windows blocked the Tirvo installer (code 225)."},
      {{false, 226}, false, WMU_SHOW_ERROR, L"Windows blocked the Tirvo installer (code 226)."},
      {{false, 225}, true, WMU_SHOW_ERROR, L"Windows a bloqu\u00E9 l'installateur de Tirvo (code 225)."},
      {{false, 2}, false, WMU_SHOW_ERROR, L"The Tirvo installer could not start (code 2)."},
      {{false, 5}, true, WMU_SHOW_ERROR, L"L'installateur de Tirvo n'a pas pu d\u00E9marrer (code 5)."},
      {{false, 224}, false, WMU_SHOW_ERROR, L"The Tirvo installer could not start (code 224)."},
      {{false, 227}, false, WMU_SHOW_ERROR, L"The Tirvo installer could not start (code 227)."},
      {{false, 0xFFFFFFFFu}, true, WMU_SHOW_ERROR,
       L"L'installateur de Tirvo n'a pas pu d\u00E9marrer (code 4294967295)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.result.started) + " " + std::to_string(c.result.errorCode));
    g_launcher.isFrench = c.isFrench;
    // g_launcher outlives each row, so text left from an earlier failure would break the rows that
    // close without one.
    g_launcher.errorText[0] = 0;
    ReportLaunchOutcome(c.result);
    PostedMessage posted = TakePosted();
    EXPECT_EQ(posted.message, c.message);
    // Both parameters stay zero because the text travels in g_launcher.errorText, not in the
    // message.
    EXPECT_EQ(posted.wParam, 0u);
    EXPECT_EQ(posted.lParam, 0);
    EXPECT_EQ(std::wstring(g_launcher.errorText), std::wstring(c.text ? c.text : L""));
  }
}

TEST_F(ReportTest, RefusalShowsItsCodeInEightHexDigits) {
  g_launcher.isFrench = false;
  ReportNotTrusted(0x800B0100);
  EXPECT_EQ(TakePosted().message, WMU_SHOW_ERROR);
  EXPECT_EQ(std::wstring(g_launcher.errorText),
            L"The file \u00AB Tirvo.pak \u00BB does not hold an installer from the publisher of this program "
            L"(code 0x800B0100).\n\nPlease download Tirvo again.");
  g_launcher.isFrench = true;
  // A short code shows the padding: 0x7E has two digits and gets six zeros in front. Only the code
  // is looked for here, not the French wording around it.
  ReportNotTrusted(0x7E);
  EXPECT_EQ(TakePosted().message, WMU_SHOW_ERROR);
  EXPECT_NE(std::wstring(g_launcher.errorText).find(L"(code 0x0000007E)."), std::wstring::npos);
}

TEST_F(ReportTest, LongestLaunchFailureFitsItsBuffer) {
  wchar_t text[LAUNCH_FAILURE_TEXT_UNITS];
  g_launcher.isFrench = true;
  // The longest case joins the longer French sentence with a ten-digit code, the most a 32-bit
  // value can have. The 62 units leave out the terminating null, so the buffer needs at least 63.
  FormatLaunchFailure(LAUNCH_OUTCOME_START_FAILED, 4294967295u, text);
  EXPECT_EQ(wcslen(text), 62u);
}

TEST_F(ReportTest, FailureTextIsCutTo1023Units) {
  // The wstring built from errorText ends at the first null, so the comparison checks both the cut
  // and the terminator after unit 1023.
  std::wstring longText(2000, L'x');
  ReportFailure(longText.c_str());
  EXPECT_EQ(TakePosted().message, WMU_SHOW_ERROR);
  EXPECT_EQ(std::wstring(g_launcher.errorText), std::wstring(1023, L'x'));

  // The buffer still holds 1023 x's here. Without a null right after the new text it would read as
  // "short" followed by the old x's.
  ReportFailure(L"short");
  EXPECT_EQ(TakePosted().message, WMU_SHOW_ERROR);
  EXPECT_EQ(std::wstring(g_launcher.errorText), L"short");
}

}  // namespace
