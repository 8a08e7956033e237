// The launcher with its moments marked: the shipped entry and objects, linked with
// ld's --wrap so that each function below runs between a mark and its real self.
// The shipped program is not changed by any of it. A change of one of these
// signatures breaks this program's link, not its figures.
#include <windows.h>
#include <gdiplus.h>
#include <stdint.h>

#include "app/launcher_state.h"
#include "install/installer_trust.h"
#include "install/private_folder.h"
#include "install/staging.h"
#include "package/byte_buffer.h"
#include "package/package_format.h"
#include "timeline.h"

// The wrapped names are the mangled ones of the functions they stand for.
#define REAL(mangled) asm("__real_" mangled)
// With --wrap=NAME, ld sends an undefined reference to NAME to __wrap_NAME, and one to __real_NAME
// to the original. A call inside the object that defines NAME is not redirected. The label fixes
// the symbol, so the C++ names below are free; GCC accepts it on a declaration but not on a
// definition, hence the declaration before each wrapper.
#define WRAP(mangled) asm("__wrap_" mangled)

int WINAPI RealEntry(HINSTANCE, HINSTANCE, PWSTR, int) REAL("wWinMain");
// The mangled suffix spells the parameters: Pm is a pointer to unsigned long, which is DWORD*. The
// return type is not in the name, so it must be kept equal to the real function's by hand.
bool RealBind(DWORD*) REAL("_Z15BindLateImportsPm");
DWORD WINAPI RealWorker(LPVOID) REAL("_Z10WorkerMainPv");
bool RealLocate(ByteBuffer&) REAL("_Z13LocatePackageR10ByteBuffer");
bool RealAllocate(ByteBuffer&, uint64_t) REAL("_Z14AllocateBufferR10ByteBuffery");
void RealRelease(ByteBuffer&) REAL("_Z13ReleaseBufferR10ByteBuffer");
bool RealRead(const wchar_t*, ByteBuffer&) REAL("_Z13ReadWholeFilePKwR10ByteBuffer");
bool RealValidate(const ByteBuffer&, InstallerImage&) REAL("_Z15ValidatePackageRK10ByteBufferR14InstallerImage");
bool RealRegister(HINSTANCE) REAL("_Z19RegisterSplashClassP11HINSTANCE__");
HWND RealCreate(HINSTANCE) REAL("_Z18CreateSplashWindowP11HINSTANCE__");
LRESULT RealPaint(HWND) REAL("_Z11PaintSplashP6HWND__");
ULONG_PTR RealGdiplus() REAL("_Z12StartGdiplusv");
Gdiplus::Bitmap* RealPicture(HINSTANCE) REAL("_Z17LoadSplashPictureP11HINSTANCE__");
void RealShow(HWND) REAL("_Z16ShowSplashWindowP6HWND__");
bool RealAwait() REAL("_Z17AwaitSplashWindowv");
bool RealStage(const InstallerImage&, StagedInstaller&) REAL("_Z14StageInstallerRK14InstallerImageR15StagedInstaller");
uint64_t RealCreationTime(HANDLE) REAL("_Z19ProcessCreationTimePv");
bool RealTrust(LauncherTrust&) REAL("_Z18CheckLauncherTrustR13LauncherTrust");
PrivateFolderResult RealFolder(const wchar_t*, HANDLE&) REAL("_Z17MakePrivateFolderPKwRPv");
bool RealWrite(const wchar_t*, const unsigned char*, uint64_t) REAL("_Z17WriteNewWholeFilePKwPKhy");
void RealAwaitShown() REAL("_Z16AwaitSplashShownv");
float RealScale(int) REAL("_Z18ScaleFromLogPixelsi");
void RealDrawFrame(SplashFrame&, int, int) REAL("_Z15DrawSplashFrameR11SplashFrameii");
void RealFinishFrame() REAL("_Z16FinishEarlyFramev");

int WINAPI Entry(HINSTANCE module, HINSTANCE previous, PWSTR commandLine, int show) WRAP("wWinMain");
int WINAPI Entry(HINSTANCE module, HINSTANCE previous, PWSTR commandLine, int show) {
  Mark(MOMENT_ENTRY);
  int result = RealEntry(module, previous, commandLine, show);
  // Written after the real entry has returned, so a mark taken later by another thread is left
  // out, and a run that ends inside RealEntry writes nothing.
  WriteTimeline();
  return result;
}

bool Bind(DWORD* code) WRAP("_Z15BindLateImportsPm");
bool Bind(DWORD* code) {
  bool bound = RealBind(code);
  // Marked whether or not the binding succeeded: the reading says when the step ended, not how.
  Mark(MOMENT_BOUND);
  return bound;
}

DWORD WINAPI Worker(LPVOID unused) WRAP("_Z10WorkerMainPv");
DWORD WINAPI Worker(LPVOID unused) {
  // Marked before the call, since RealWorker returns only when the worker's whole run is over.
  Mark(MOMENT_WORKER);
  return RealWorker(unused);
}

bool Locate(ByteBuffer& package) WRAP("_Z13LocatePackageR10ByteBuffer");
bool Locate(ByteBuffer& package) {
  // Also marked on the way in: this is the start of the search, and its outcome does not matter
  // here.
  Mark(MOMENT_JOB);
  return RealLocate(package);
}

bool Allocate(ByteBuffer& buffer, uint64_t count) WRAP("_Z14AllocateBufferR10ByteBuffery");
bool Allocate(ByteBuffer& buffer, uint64_t count) {
  // The caller already knows the size it asks for, so entering the allocation stands for the
  // package being open. Later allocations leave the mark alone, because Mark keeps the first
  // reading.
  Mark(MOMENT_OPENED);
  return RealAllocate(buffer, count);
}

// In the bench's runs the package lies beside the launcher: the first block given
// back is the package's, once the installer is staged.
void Release(ByteBuffer& buffer) WRAP("_Z13ReleaseBufferR10ByteBuffer");
void Release(ByteBuffer& buffer) {
  // Read before the real release, which may clear the pointer. Releasing an empty buffer must not
  // mark, or it would take the place of the package's release.
  bool held = buffer.data != nullptr;
  RealRelease(buffer);
  if (held) Mark(MOMENT_RELEASED);
}

bool Read(const wchar_t* path, ByteBuffer& buffer) WRAP("_Z13ReadWholeFilePKwR10ByteBuffer");
bool Read(const wchar_t* path, ByteBuffer& buffer) {
  bool read = RealRead(path, buffer);
  // A failed read leaves the mark free: if one path fails and a second succeeds, the second gives
  // the reading.
  if (read) Mark(MOMENT_READ);
  return read;
}

bool Validate(const ByteBuffer& package, InstallerImage& image)
    WRAP("_Z15ValidatePackageRK10ByteBufferR14InstallerImage");
bool Validate(const ByteBuffer& package, InstallerImage& image) {
  bool valid = RealValidate(package, image);
  // A rejected package is marked too, so this mark alone does not tell that the run went on.
  Mark(MOMENT_VALIDATED);
  return valid;
}

bool Register(HINSTANCE module) WRAP("_Z19RegisterSplashClassP11HINSTANCE__");
bool Register(HINSTANCE module) {
  bool registered = RealRegister(module);
  Mark(MOMENT_REGISTERED);
  return registered;
}

HWND Create(HINSTANCE module) WRAP("_Z18CreateSplashWindowP11HINSTANCE__");
HWND Create(HINSTANCE module) {
  HWND window = RealCreate(module);
  // Taken even when window is null; the caller gets the handle unchanged and handles the failure
  // as it would without the mark.
  Mark(MOMENT_WINDOW_CREATED);
  return window;
}

// Not named Gdiplus like its neighbours' short names, because that would clash with the Gdiplus
// namespace.
ULONG_PTR MarkedGdiplus() WRAP("_Z12StartGdiplusv");
ULONG_PTR MarkedGdiplus() {
  ULONG_PTR token = RealGdiplus();
  Mark(MOMENT_GDIPLUS);
  return token;
}

Gdiplus::Bitmap* Picture(HINSTANCE module) WRAP("_Z17LoadSplashPictureP11HINSTANCE__");
Gdiplus::Bitmap* Picture(HINSTANCE module) {
  Gdiplus::Bitmap* picture = RealPicture(module);
  // The bitmap passes straight through, null or not; nothing here keeps or frees it.
  Mark(MOMENT_PICTURE);
  return picture;
}

LRESULT Paint(HWND window) WRAP("_Z11PaintSplashP6HWND__");
LRESULT Paint(HWND window) {
  LRESULT result = RealPaint(window);
  // A repaint comes through here again and costs one more counter reading, but the first paint's
  // value stays.
  Mark(MOMENT_PAINTED);
  return result;
}

void Show(HWND window) WRAP("_Z16ShowSplashWindowP6HWND__");
void Show(HWND window) {
  RealShow(window);
  Mark(MOMENT_SHOWN);
}

bool Await() WRAP("_Z17AwaitSplashWindowv");
bool Await() {
  bool ready = RealAwait();
  // Taken when the wait ends, also when it ends with false.
  Mark(MOMENT_WINDOW_AWAITED);
  return ready;
}

bool Stage(const InstallerImage& image, StagedInstaller& staged)
    WRAP("_Z14StageInstallerRK14InstallerImageR15StagedInstaller");
bool Stage(const InstallerImage& image, StagedInstaller& staged) {
  bool written = RealStage(image, staged);
  // MOMENT_FOLDER_MADE and MOMENT_FILE_WRITTEN divide the time spent in staging; this mark closes
  // it, on failure as well.
  Mark(MOMENT_WRITTEN);
  return written;
}

// Called with the shell's process handle the moment ShellExecuteExW has returned.
uint64_t CreationTime(HANDLE process) WRAP("_Z19ProcessCreationTimePv");
uint64_t CreationTime(HANDLE process) {
  // Marked first, so that the query of the process's times is not counted as part of the launch.
  Mark(MOMENT_LAUNCHED);
  return RealCreationTime(process);
}

bool Trust(LauncherTrust& trust) WRAP("_Z18CheckLauncherTrustR13LauncherTrust");
bool Trust(LauncherTrust& trust) {
  bool trusted = RealTrust(trust);
  Mark(MOMENT_TRUSTED);
  return trusted;
}

// The first folder made is the run's staging folder.
PrivateFolderResult Folder(const wchar_t* path, HANDLE& held) WRAP("_Z17MakePrivateFolderPKwRPv");
PrivateFolderResult Folder(const wchar_t* path, HANDLE& held) {
  PrivateFolderResult made = RealFolder(path, held);
  // Any other result leaves the mark free for a later attempt that does make a folder.
  if (made == PRIVATE_FOLDER_MADE) Mark(MOMENT_FOLDER_MADE);
  return made;
}

bool Write(const wchar_t* path, const unsigned char* bytes, uint64_t count) WRAP("_Z17WriteNewWholeFilePKwPKhy");
bool Write(const wchar_t* path, const unsigned char* bytes, uint64_t count) {
  bool written = RealWrite(path, bytes, count);
  // Unlike the folder's mark, this one is taken on failure too, so a failed first write would keep
  // the reading.
  Mark(MOMENT_FILE_WRITTEN);
  return written;
}

void AwaitShown() WRAP("_Z16AwaitSplashShownv");
void AwaitShown() {
  RealAwaitShown();
  Mark(MOMENT_SHOWN_AWAITED);
}

// Called with what the screen's first GetDC answered.
float Scale(int logPixelsY) WRAP("_Z18ScaleFromLogPixelsi");
float Scale(int logPixelsY) {
  // The screen has already answered when its figure arrives here, so the mark goes before the
  // conversion.
  Mark(MOMENT_SCREEN);
  return RealScale(logPixelsY);
}

void DrawFrame(SplashFrame& frame, int width, int height) WRAP("_Z15DrawSplashFrameR11SplashFrameii");
void DrawFrame(SplashFrame& frame, int width, int height) {
  RealDrawFrame(frame, width, height);
  // May run on a different thread from FinishFrame. Their marks go to separate slots of the table,
  // so neither overwrites the other.
  Mark(MOMENT_FRAME_DRAWN);
}

void FinishFrame() WRAP("_Z16FinishEarlyFramev");
void FinishFrame() {
  RealFinishFrame();
  // Taken once the real call is back, so it includes any wait for the drawing. With the frame
  // drawn at count 5000 and kept at 5200, the handover took 200 counts, or 20 us if the counter
  // runs at 10 MHz.
  Mark(MOMENT_FRAME_KEPT);
}
