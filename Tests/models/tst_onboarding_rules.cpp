// The first-run set-up's pages, footer, dots and the model page's status line.
#include "MainWindow/OnboardingRules.h"

#include <QTest>

using namespace sorvane;
using namespace sorvane::OnboardingRules;

// Registering these enums as metatypes lets addColumn and QFETCH carry them in the data tables;
// without it the typed columns below would not compile.
Q_DECLARE_METATYPE(sorvane::OnboardingRules::Page)
Q_DECLARE_METATYPE(sorvane::OnboardingRules::StatusLine::Kind)

class OnboardingRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs a step index and whether a model is available with the expected page and
    // footer. The footer turns into "Finish setup" with a checkmark on step 3, and a missing model
    // disables it only there: the accessibility row has no model yet stays enabled. Step 7 still
    // maps to SpeechModel, so steps past the last page are expected to stay on it.
    void steps_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("hasModel");
        QTest::addColumn<Page>("page");
        QTest::addColumn<bool>("showsBack");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("finishes");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("welcome") << 0 << true << Page::Welcome << false << "Continue" << "arrow.right" << false << true;
        QTest::newRow("microphone") << 1 << true << Page::Microphone << true << "Continue" << "arrow.right" << false << true;
        QTest::newRow("accessibility") << 2 << false << Page::Accessibility << true << "Continue" << "arrow.right" << false
                                       << true;
        QTest::newRow("model") << 3 << true << Page::SpeechModel << true << "Finish setup" << "checkmark" << true << true;
        QTest::newRow("model, none of the catalogue")
            << 3 << false << Page::SpeechModel << true << "Finish setup" << "checkmark" << true << false;
        QTest::newRow("past the end") << 7 << true << Page::SpeechModel << true << "Finish setup" << "checkmark" << true
                                      << true;
    }
    // The expected Footer is built inside parentheses because the commas in its brace list would
    // otherwise split the QCOMPARE macro's arguments; comparing whole structs needs Footer's
    // equality operator.
    void steps()
    {
        QFETCH(int, step);
        QFETCH(bool, hasModel);
        QFETCH(Page, page);
        QFETCH(bool, showsBack);
        QFETCH(QString, title);
        QFETCH(QString, icon);
        QFETCH(bool, finishes);
        QFETCH(bool, enabled);
        QCOMPARE(pageFor(step), page);
        QCOMPARE(footer(step, hasModel), (Footer{showsBack, title, icon, finishes, enabled}));
    }

    // Four dots for four pages. In these rows the first value is true only at the given step and
    // the second for every step up to and including it, so step 2 gives two reached dots, the
    // current one, then one untouched.
    void dotsFollowTheStep()
    {
        const QList<Dot> onTwo = dots(2);
        QCOMPARE(onTwo.size(), 4);
        QCOMPARE(onTwo, (QList<Dot>{{false, true}, {false, true}, {true, true}, {false, false}}));
        QCOMPARE(dots(0), (QList<Dot>{{true, true}, {false, false}, {false, false}, {false, false}}));
    }

    // The rows fix an order: a non-empty error is shown alone, even mid-download. Progress 0.999
    // must read 99%, not 100%, so the value is not rounded to the nearest percent. Without a
    // selected model the download sentence says nothing can be dictated. With nothing downloading
    // and the chosen model already selected, the default hint is shown.
    void statusLines_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("downloading");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<StatusLine::Kind>("kind");
        QTest::addColumn<QString>("text");
        using K = StatusLine::Kind;
        QTest::newRow("error first") << "No connection." << "Studio" << true << 0.4 << "Pocket" << K::Error
                                     << "No connection.";
        QTest::newRow("downloading")
            << QString() << "Studio" << true << 0.29 << "Pocket" << K::Downloading
            << "Studio is downloading · 29%. Finish setup now; Pocket stays active until it is ready.";
        QTest::newRow("downloading, nothing selected")
            << QString() << "Studio" << true << 0.999 << QString() << K::Downloading
            << "Studio is downloading · 99%. Finish setup now; nothing can be dictated until the download ends.";
        QTest::newRow("chosen is there") << QString() << "Pocket" << false << 0.0 << "Pocket" << K::Default
                                         << "You can switch or download more models later in Models.";
    }
    void statusLines()
    {
        QFETCH(QString, error);
        QFETCH(QString, chosen);
        QFETCH(bool, downloading);
        QFETCH(double, progress);
        QFETCH(QString, selected);
        QFETCH(StatusLine::Kind, kind);
        QFETCH(QString, text);
        // Empty strings become nullopt, so an empty cell, whether QString() or "", stands for an
        // absent value; these rows cannot pass a present but empty string.
        const auto optional = [](const QString &s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s); };
        QCOMPARE(statusLine(optional(error), optional(chosen), downloading, progress, optional(selected)),
                 (StatusLine{kind, text}));
    }

    // The microphone page is numbered "01" and accessibility "02". Passing true turns the button
    // into a disabled "... ready" with a checkmark, and for accessibility the page icon becomes a
    // checkmark too.
    void permissionPages()
    {
        const PermissionPage askMicrophone = microphonePage(false);
        QCOMPARE(askMicrophone.number, QStringLiteral("01"));
        QCOMPARE(askMicrophone.icon, QStringLiteral("mic.fill"));
        QCOMPARE(askMicrophone.buttonTitle, QStringLiteral("Allow microphone"));
        QCOMPARE(askMicrophone.buttonIcon, QStringLiteral("arrow.up.right"));
        QVERIFY(askMicrophone.buttonEnabled);
        QVERIFY(askMicrophone.explanation.contains(QStringLiteral("your computer")));

        const PermissionPage ready = accessibilityPage(true);
        QCOMPARE(ready.number, QStringLiteral("02"));
        QCOMPARE(ready.icon, QStringLiteral("checkmark"));
        QCOMPARE(ready.buttonTitle, QStringLiteral("Auto-paste ready"));
        QCOMPARE(ready.buttonIcon, QStringLiteral("checkmark"));
        QVERIFY(!ready.buttonEnabled);
        QCOMPARE(accessibilityPage(false).buttonTitle, QStringLiteral("Allow auto-paste"));
        QCOMPARE(microphonePage(true).buttonTitle, QStringLiteral("Microphone ready"));
    }

    // Where no keystroke can paste, granting would change nothing: the page says so, and
    // why where the desktop would ask every time, granted or not, and has nothing to press.
    void accessibilityPageWhereAutoPasteIsNotAvailable_data()
    {
        QTest::addColumn<bool>("granted");
        QTest::addColumn<bool>("asksEachTime");
        QTest::addColumn<QString>("explanation");
        // The suffix starts with a space so it reads as a second sentence after either
        // explanation.
        const QString copied = QStringLiteral(" Finished text is copied to the clipboard: press Ctrl+V to paste it.");
        const QString noWay = QStringLiteral("Auto-paste is not available on this desktop.") + copied;
        const QString asks = QStringLiteral("Auto-paste is not available: this desktop would ask for permission "
                                            "each time Sorvane starts.") + copied;
        // The granted flag makes no difference in these rows; only asksEachTime picks the
        // explanation.
        QTest::newRow("not granted") << false << false << noWay;
        QTest::newRow("granted") << true << false << noWay;
        QTest::newRow("asked every time, not granted") << false << true << asks;
        QTest::newRow("asked every time, granted") << true << true << asks;
    }
    void accessibilityPageWhereAutoPasteIsNotAvailable()
    {
        QFETCH(bool, granted);
        QFETCH(bool, asksEachTime);
        QFETCH(QString, explanation);
        // With the second argument false, every row expects the same number, icon and title and a
        // disabled button without an icon; only the explanation varies.
        const PermissionPage page = accessibilityPage(granted, false, asksEachTime);
        QCOMPARE(page.number, QStringLiteral("02"));
        QCOMPARE(page.icon, QStringLiteral("cursorarrow.motionlines"));
        QCOMPARE(page.explanation, explanation);
        QCOMPARE(page.buttonTitle, QStringLiteral("Auto-paste not available"));
        QCOMPARE(page.buttonIcon, QString());
        QVERIFY(!page.buttonEnabled);
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, and the .moc include supplies the
// meta-object code Q_OBJECT needs for a class declared in a .cpp file.
QTEST_GUILESS_MAIN(OnboardingRulesTest)
#include "tst_onboarding_rules.moc"
