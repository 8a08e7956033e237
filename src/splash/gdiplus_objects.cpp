#include "splash/gdiplus_objects.h"

#include "app/launcher_state.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

// mingw-w64's wrapper keeps Image::nativeImage private and offers no accessor. An
// explicit instantiation may name a private member, so this template hands out a
// pointer to it without copying the wrapper's layout.
template <typename Tag, typename Tag::Type Member>
struct MemberGrant {
  friend typename Tag::Type GrantedMember(Tag) { return Member; }
};

struct NativeImageTag {
  typedef GpImage* Image::*Type;
  friend Type GrantedMember(NativeImageTag);
};

template struct MemberGrant<NativeImageTag, &Image::nativeImage>;

}  // namespace

GpFontFamily* GenericSansSerif() {
  if (g_launcher.genericSansSerif == nullptr) {
    GpFontFamily* family = nullptr;
    if (GdipGetGenericFontFamilySansSerif(&family) == Ok) g_launcher.genericSansSerif = family;
  }
  return g_launcher.genericSansSerif;
}

GpStringFormat* GenericStringFormat() {
  if (g_launcher.genericStringFormat == nullptr) {
    GpStringFormat* format = nullptr;
    if (GdipStringFormatGetGenericDefault(&format) == Ok) g_launcher.genericStringFormat = format;
  }
  return g_launcher.genericStringFormat;
}

GpImage* NativeImage(Image* image) {
  if (image == nullptr) return nullptr;
  return image->*GrantedMember(NativeImageTag());
}
