/*
 * A test fixture that points AppPaths at a fresh temporary directory before each test and clears
 * it afterwards. It offers helpers that write and read files named relative to that directory.
 * Path concatenates AppPath and the relative name directly.
 */
#pragma once
// A temporary installation folder as AppPath for configuration tests.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "common/AppPaths.h"

namespace zov::test {

class TempInstallation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        AppPaths::SetAppPath(dir_.path());
    }
    // Clearing the path stops later code from seeing a directory that QTemporaryDir deletes when
    // the fixture is destroyed.
    void TearDown() override { AppPaths::SetAppPath(QString()); }

    QString Path(const QString& relative) const { return AppPaths::AppPath() + relative; }

    void Write(const QString& relative, const std::string& bytes) const {
        const QString path = Path(relative);
        // Creates missing parent folders, so relative names with subfolders can be written.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

    std::string Read(const QString& relative) const {
        QFile file(Path(relative));
        if (!file.open(QIODevice::ReadOnly)) {
            // Returns a marker text instead of failing, so comparing it with expected contents
            // fails visibly when the file is absent.
            return "<missing>";
        }
        const QByteArray bytes = file.readAll();
        return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }

    QTemporaryDir dir_;
};

}  // namespace zov::test
