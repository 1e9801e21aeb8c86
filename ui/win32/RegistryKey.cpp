// The product's registry keys on Windows: the registry, through QSettings' native format.
#include "ui/RegistryKey.h"

std::unique_ptr<QSettings> openRegistryKey(const QString& keyPath)
{
    return std::make_unique<QSettings>(keyPath, QSettings::NativeFormat);
}
