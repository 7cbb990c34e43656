// The ASCII form of host names agrees with QUrl::toAce for the names people type: lowercase
// and capital letters of several scripts, mixed with ASCII labels. (Emoji, which IDNA2008 has
// not and QUrl takes, are refused as curl refuses them: SubjectAltNamesTest.)

#include "x509/AsciiHostName.h"

#include <QTest>
#include <QUrl>

class AceAgreementTest : public QObject {
    Q_OBJECT

private slots:
    void sameAsQUrl_data();
    void sameAsQUrl();
};

void AceAgreementTest::sameAsQUrl_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("German") << QStringLiteral("b\u00fccher.example");
    QTest::newRow("German capitals and ASCII capitals") << QStringLiteral("B\u00dcCHER.Example");
    QTest::newRow("French") << QStringLiteral("champs-\u00e9lys\u00e9es.test");
    QTest::newRow("Czech capitals") << QStringLiteral("\u010cESKO.\u0158\u00cd\u010e.test");
    QTest::newRow("Polish") << QStringLiteral("\u0141\u00d3D\u0179.test");
    QTest::newRow("Vietnamese") << QStringLiteral("\u1ea0BC.vn");
    QTest::newRow("Greek capitals with tonos")
        << QStringLiteral("\u03a0\u0391\u03a1\u0386\u0394\u0395\u0399\u0393\u039c\u0391.test");
    QTest::newRow("Greek lowercase") << QStringLiteral("\u03c0\u03b1\u03c1\u03ac.test");
    QTest::newRow("Cyrillic capitals")
        << QStringLiteral("\u041f\u0420\u0418\u041c\u0415\u0420.\u0420\u0424");
    QTest::newRow("Ukrainian capitals") << QStringLiteral("\u0407\u0404\u0406.test");
    QTest::newRow("Japanese") << QStringLiteral("\u4f8b\u3048.\u30c6\u30b9\u30c8");
    QTest::newRow("ideographic full stop") << QStringLiteral("\u4f8b\u3048\u3002test");
    QTest::newRow("Arabic") << QStringLiteral("\u0645\u062b\u0627\u0644.test");
}

void AceAgreementTest::sameAsQUrl() {
    QFETCH(QString, name);
    const std::optional<std::string> ascii = sealbright::AsciiHostName(name.toStdString());
    QVERIFY(ascii.has_value());
    QCOMPARE(QString::fromStdString(*ascii), QString::fromLatin1(QUrl::toAce(name)));
}

QTEST_APPLESS_MAIN(AceAgreementTest)
#include "AceAgreementTest.moc"
