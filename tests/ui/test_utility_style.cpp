// TUtility's version text and program file, the "#" password echo and the regional formats.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QLocale>
#include <filesystem>
#include <string>

#include "support/TempDir.h"
#include "ui/AppConfig.h"
#include "ui/Style.h"
#include "ui/Utility.h"

namespace drak::ui {
namespace {

TEST(FileVersion, OwnFileCarriesItsVersionsAndOtherFilesGiveTheEmptyText) {
  test::TempDir dir;
  const std::string plain = dir / "plain.exe";
  static const char kPlain[] = "MZ\0\0no version information here";
  test::WriteFile(plain, std::string(kPlain, sizeof kPlain - 1));
  // Version information with only an English (United States, Unicode) block, and the same
  // with the Dutch block. The block marker is put together at run time, so that this test
  // program does not carry a second copy of it.
  auto versionFile = [](const std::string& block, const std::string& version) {
    std::string marker =
        "\x01"
        "DRAK_VERSIONINFO";
    marker[5] = '-';
    return std::string("MZ\0", 3) + marker + "\\StringFileInfo\\" + block + "\\" +
           std::string(1, '\0') + "FileVersion=" + version + std::string(2, '\0');
  };
  const std::string english = dir / "english.exe";
  test::WriteFile(english, versionFile("040904B0", "9.9.9.9"));
  const std::string dutch = dir / "dutch.exe";
  test::WriteFile(dutch, versionFile("041304E4", "2.3.4.5"));
  const QString own = QCoreApplication::applicationFilePath();

  const struct {
    QString file;
    int kind;
    QString expected;
  } cases[] = {
      {QString(), 0, "1.1.0.0"},                  // empty: the program file itself
      {QStringLiteral(" \t\r\n"), 0, "1.1.0.0"},  // blank is empty too
      {own, 0, "1.1.0.0"},
      {QStringLiteral("  ") + own + QStringLiteral("\n"), 0, "1.1.0.0"},
      {own, 1, "1.0.0.0"},
      {own, 7, ""},  // a kind without a value name
      {QString::fromStdString(plain), 0, ""},
      {QString::fromStdString(english), 0, ""},
      {QString::fromStdString(dutch), 0, "2.3.4.5"},
      {QString::fromStdString(dir / "missing.exe"), 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.toStdString() + " kind " + std::to_string(c.kind));
    EXPECT_EQ(TUtility::GetFileVersionString(c.file, c.kind), c.expected);
  }
  EXPECT_EQ(TUtility::ProgramFileName(), own);
}

TEST(PasswordEcho, ShowsAHashForEveryCharacter) {
  QLineEdit edit;
  edit.setText(QStringLiteral("geheim é"));
  UseHashPasswordEcho(&edit);
  EXPECT_EQ(edit.echoMode(), QLineEdit::Password);
  EXPECT_EQ(edit.displayText(), QStringLiteral("########"));
  EXPECT_EQ(edit.text(), QStringLiteral("geheim é"));
  QLineEdit other;
  other.setEchoMode(QLineEdit::Password);
  other.setText(QStringLiteral("ab"));
  EXPECT_NE(other.displayText(), QStringLiteral("##")) << "other boxes keep their own echo";
}

TEST(Regional, LocaleFormatsBecomeCoreSettingsWithoutATimeZone) {
  const struct {
    const char* locale;
    const char* date;
    const char* time;
    const char* decimal;
  } cases[] = {
      {"nl_NL", "dd-MM-yyyy", "HH:mm:ss", ","},
      {"en_US", "M/d/yy", "h:mm:ss AP", "."},
      {"de_DE", "dd.MM.yy", "HH:mm:ss", ","},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const RegionalSettings rs = RegionalFromLocale(QLocale(QString::fromLatin1(c.locale)));
    EXPECT_EQ(rs.shortDateFormat, c.date);
    EXPECT_EQ(rs.longTimeFormat, c.time);
    EXPECT_EQ(rs.decimalSeparator, c.decimal);
    EXPECT_EQ(rs.timeSeparator, ":");
  }
}

TEST(AppConfig, AFolderWhereTheFileShouldBeGivesTheDefaultsAndAWarning) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "drak.ini");
  std::string warning;
  ASSERT_NO_THROW(warning = LoadAppConfig(dir / "drak.ini"));
  EXPECT_NE(warning.find("drak.ini"), std::string::npos) << warning;
  EXPECT_EQ(AppConfig().passwordPrefix, TConfig().passwordPrefix);
  EXPECT_EQ(AppConfig().faqAddress, TConfig().faqAddress);

  // A good file read afterwards replaces the kept configuration.
  test::WriteFile(dir / "goed.ini",
                  "[DRAK]\r\nWachtwoordPrefix=Ander#2\r\n"
                  "FaqAdres=https://f.nl\r\nInstallerAdres=https://i.nl\r\n");
  EXPECT_EQ(LoadAppConfig(dir / "goed.ini"), "");
  EXPECT_EQ(AppConfig().passwordPrefix, "Ander#2");
}

}  // namespace
}  // namespace drak::ui
