#pragma once

// The environment variables through which an end-to-end test gives the test
// installer its orders. The launcher passes its environment on unchanged, and
// the installer's arguments must stay exactly the launcher's, so nothing else
// could carry them.
const wchar_t E2E_RECORD[] = L"TIRVO_E2E_RECORD";                  // file the installer records itself to
const wchar_t E2E_WINDOW[] = L"TIRVO_E2E_WINDOW";                  // none (default), now, delay, hidden
const wchar_t E2E_WINDOW_DELAY_MS[] = L"TIRVO_E2E_WINDOW_DELAY_MS";  // delay: before it is created; hidden: before it is shown
const wchar_t E2E_WINDOW_WIDTH[] = L"TIRVO_E2E_WINDOW_WIDTH";      // pixels, default 400
const wchar_t E2E_WINDOW_HEIGHT[] = L"TIRVO_E2E_WINDOW_HEIGHT";    // pixels, default 300
const wchar_t E2E_RUN_MS[] = L"TIRVO_E2E_RUN_MS";                  // lifetime from its start, default 0
const wchar_t E2E_EXIT_CODE[] = L"TIRVO_E2E_EXIT_CODE";            // default 0
const wchar_t E2E_LEAVE_FILE[] = L"TIRVO_E2E_LEAVE_FILE";          // name of a file to leave in its working folder
const wchar_t E2E_HOLD_MS[] = L"TIRVO_E2E_HOLD_MS";                // keep its own file open so long after it ends
// The window comes from a process so many generations down (1: a child, 2: a
// grandchild), each started by the one above, which waits for it; default 0.
const wchar_t E2E_WINDOW_DEPTH[] = L"TIRVO_E2E_WINDOW_DEPTH";
const wchar_t E2E_SMALL_WINDOW[] = L"TIRVO_E2E_SMALL_WINDOW";      // 1: a 20 x 20 window at once, before the window
const wchar_t E2E_WINDOW_CLASS[] = L"TIRVO_E2E_WINDOW_CLASS";      // default Tirvo.E2E.Installer
const wchar_t E2E_COPY_SELF[] = L"TIRVO_E2E_COPY_SELF";            // copy its own staged file there, to compare

// Between the installer and the holder process it starts; not for tests.
const wchar_t E2E_ROLE[] = L"TIRVO_E2E_ROLE";
const wchar_t E2E_HOLD_TARGET[] = L"TIRVO_E2E_HOLD_TARGET";
const wchar_t E2E_HOLD_EVENT[] = L"TIRVO_E2E_HOLD_EVENT";
