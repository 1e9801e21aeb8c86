// Texts and file names that more than one part of the window uses.
#pragma once

#include <QString>

namespace WindowText {

inline QString installNow() { return QStringLiteral("立即安装"); }
inline QString openNow() { return QStringLiteral("立即打开"); }
inline QString notice() { return QStringLiteral("提示"); }
inline QString clientFileName() { return QStringLiteral("QuenvikClient.exe"); }
inline QString uninstallerFileName() { return QStringLiteral("uninstall.exe"); }

}  // namespace WindowText
