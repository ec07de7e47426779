#include "FileDialogSteps.h"
#include "FileHelpers.h"
#include "ModalScript.h"
#include "TempDir.h"
#include "ui/TApplication.h"
#include "ui/TOpenPictureDialog.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <filesystem>
#include <string>

namespace {

std::string Contents(const std::filesystem::path& folder)
{
    std::string names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored))
        names += (names.empty() ? "" : " ") + entry.path().lexically_relative(folder).string();
    return names;
}

// Qt's file dialog keeps its folders and history in Qt's user settings; the
// program keeps no state between runs, so none of it may reach the user's
// configuration folder, and what one run kept goes with it.
TEST(TApplicationSettings, UsingADialogLeavesTheUsersConfigurationEmpty)
{
    TTempDir config;
    TTempDir pictures;
    // Set before Qt first looks for the configuration folder.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.Path().string()));
    const std::string picture = pictures / "picture.bmp";
    WriteWholeFile(picture, {'B', 'M'});

    std::string runSettings;
    {
        TApplication application;
        application.Initialize();
        TOpenPictureDialog dialog;
        // Twice, so the second use reads what the first one left.
        for (int use = 1; use <= 2; ++use) {
            TModalScript script;
            script.Then<QFileDialog>([&](QFileDialog& shown) {
                TypeAndConfirm(shown, QFile::decodeName(QByteArray::fromStdString(picture)));
            });
            bool confirmed = false;
            EXPECT_EQ(script.Run([&] { confirmed = dialog.Execute(); }), "") << "use " << use;
            EXPECT_TRUE(confirmed) << "use " << use;
            EXPECT_EQ(dialog.FileName(), picture) << "use " << use;
        }
        runSettings = QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName().toStdString();
        EXPECT_TRUE(std::filesystem::exists(runSettings))
            << "expected the dialog's memory in " << runSettings << " while the program runs";
    }

    EXPECT_EQ(Contents(config.Path()), "") << "expected the configuration folder to stay empty";
    EXPECT_FALSE(std::filesystem::exists(runSettings)) << runSettings << " outlived the application";
}

}  // namespace
