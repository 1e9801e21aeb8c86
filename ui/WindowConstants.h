// Texts, file names and sizes that more than one part of the window uses.
#pragma once

#include <QString>

#include "ui/ClientLaunch.h"

namespace WindowText {

inline QString installNow() { return QStringLiteral("立即安装"); }
inline QString openNow() { return QStringLiteral("立即打开"); }
inline QString notice() { return QStringLiteral("提示"); }
inline QString clientFileName() { return QString::fromUtf16(kClientFileName); }
inline QString uninstallerFileName() { return QStringLiteral("uninstall.exe"); }

}  // namespace WindowText

// The window is 600 pixels wide; the open custom-install area makes it taller.
namespace WindowSize {

inline constexpr int kWidth = 600;
inline constexpr int kHeight = 426;
inline constexpr int kHeightCustomOpen = 466;

}  // namespace WindowSize
