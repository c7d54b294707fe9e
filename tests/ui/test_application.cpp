// The program's own Qt Dutch texts: the copy of qtbase_nl.qm inside the program, so that a
// copied program file (and the static Windows build) shows Qt's buttons and dialogs in Dutch.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTranslator>

#include "ui/Application.h"

namespace drak::ui {
namespace {

TEST(QtDutchTexts, ComeFromTheCopyInsideTheProgram) {
  ASSERT_TRUE(QFile::exists(QStringLiteral(":/drak/translations/qtbase_nl.qm")));
  QTranslator* translator = InstallQtDutchTranslation();
  ASSERT_NE(translator, nullptr);
  EXPECT_TRUE(translator->filePath().startsWith(QStringLiteral(":/")))
      << translator->filePath().toStdString();
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Ja"));
  QCoreApplication::removeTranslator(translator);
  delete translator;
}

}  // namespace
}  // namespace drak::ui
