// The reports the install worker sends to the window: their ids and their JSON texts.
#pragma once

#include <QString>
#include <QtGlobal>

// Report ids: which stage of the worker speaks.
enum NetReqId {
    NetReqUpdateInfo = 1001,
    NetReqDownload = 1002,
    NetReqInstall = 1003,
    NetReqDone = 1004,
};

// The user-facing and detail texts of the failure reports.
namespace ReportText {
inline const char* const kUpdateInfoFailed = u8"获取更新信息错误，请联系客服！";
inline const char* const kJsonInvalid = u8"Json解析失败";
inline const char* const kNoPackageAddress = u8"更新信息缺少下载地址";
inline const char* const kUpdateInfoTooLarge = u8"更新信息超过1MB";
inline const char* const kPackageAddressNotWeb = u8"下载地址不是http或https地址";
inline const char* const kPackageAddressWithoutHost = u8"下载地址缺少主机名";
inline const char* const kCreateFileFailed = u8"创建文件失败，请确认是否拥有管理员权限！";
inline const char* const kWriteFileFailed = u8"写文件失败";
inline const char* const kDownloadFailed = u8"下载文件失败，请确认网络正常！";
inline const char* const kPackageTooLarge = u8"安装包过大，请联系客服！";
inline const char* const kPackageOver2GiB = u8"安装包达到2GB，超出上限";
inline const char* const kCreateInstallFolderFailed = u8"创建安装目录失败";
inline const char* const kPackageDamaged = u8"安装包已损坏，请重新下载安装！";
inline const char* const kOpenPackageFailed = u8"打开安装包失败";
inline const char* const kUnpackFailed = u8"解压文件失败";
inline const char* const kEntryUnreadable = u8"读取安装包条目失败";
inline const char* const kEntryFileNotCreated = u8"无法创建文件：";  // followed by the entry's name
inline const char* const kPackageEmpty = u8"安装包中没有文件";
inline const char* const kClientMissing = u8"安装后缺少QuenvikClient.exe";
// Not enough room on the disk, free some and try again; the detail: the install folder's disk
// needs %1 MB more (%1: the megabytes missing, rounded up).
inline const char* const kNotEnoughRoom = u8"磁盘空间不足，请清理磁盘后重试！";
inline const char* const kRoomMissing = u8"安装目录所在磁盘还需要%1MB空间";
}  // namespace ReportText

// Report texts: a JSON object in QJsonDocument's indented form, keys in ascending order.
namespace WorkerReport {
QString failure(const QString& message, const QString& error);
QString downloadProgress(qint64 received, qint64 total);
QString installProgress(int entryNumber, int entryCount);
QString done();
}  // namespace WorkerReport
