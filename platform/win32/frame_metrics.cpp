#include "frame_metrics.h"

namespace standin::win32 {
namespace {

constexpr LONG kSizingBorder = 8;
constexpr LONG kFixedBorder = 3;
constexpr LONG kThinBorder = 1;
constexpr LONG kCaptionHeight = 23;
constexpr LONG kMenuHeight = 20;

LONG BorderFor(DWORD style) {
  if (style & WS_THICKFRAME) return kSizingBorder;
  if (style & WS_DLGFRAME) return kFixedBorder;
  if (style & WS_BORDER) return kThinBorder;
  return 0;
}

}  // namespace

FrameInsets FrameFor(DWORD style, bool hasMenu, DWORD) {
  const LONG border = BorderFor(style);
  LONG top = border;
  if ((style & WS_CAPTION) == WS_CAPTION) top += kCaptionHeight;
  if (hasMenu) top += kMenuHeight;
  return {border, top, border, border};
}

}  // namespace standin::win32
