; A real 32-bit NSIS installer for the end-to-end tests, in three builds:
;   makensis -DOUT=wizard.exe nsis_installer.nsi
;       a wizard: its one page, the progress page, shows at once and closes
;       itself when its section is done;
;   makensis -DOUT=inner.exe -DINNER nsis_installer.nsi
;       the same wizard, writing no record (it runs inside the bootstrapper);
;   makensis -DOUT=bootstrapper.exe -DWIZARD=inner.exe nsis_installer.nsi
;       a bootstrapper with no window of its own: it unpacks the wizard and
;       waits for it, as many real installers do.
; Like the test installer, it records how it was started to the file that
; TIRVO_E2E_RECORD names (key=value lines, ASCII arguments only), and lives on
; TIRVO_E2E_RUN_MS ms (default 0) with its window up.
Unicode true
RequestExecutionLevel user
Name "Tirvo NSIS test"
Caption "Tirvo NSIS test"
OutFile "${OUT}"
AutoCloseWindow true
ShowInstDetails nevershow
!ifdef WIZARD
SilentInstall silent
!endif

Page instfiles

Function .onInit
!ifndef INNER
  ReadEnvStr $0 TIRVO_E2E_RECORD
  StrCmp $0 "" done
  FileOpen $1 "$0.part" w
  FileWrite $1 "commandLine=$CMDLINE$\n"
  FileWrite $1 "modulePath=$EXEPATH$\n"
  System::Call 'kernel32::GetCurrentDirectoryW(i ${NSIS_MAX_STRLEN}, w .r2)'
  FileWrite $1 "workingFolder=$2$\n"
  FileClose $1
  Rename "$0.part" "$0"
done:
!endif
FunctionEnd

Section
!ifdef WIZARD
  InitPluginsDir
  File "/oname=$PLUGINSDIR\wizard.exe" "${WIZARD}"
  ExecWait '"$PLUGINSDIR\wizard.exe"'
!else
  ReadEnvStr $0 TIRVO_E2E_RUN_MS
  StrCmp $0 "" +2
  Sleep $0
!endif
SectionEnd
