/*
 * Keeps one help window per process, reached through a guarded static pointer. ShowHelpTopic
 * creates it on first use, or again after it was deleted, and has it show the HTML file at a
 * topic's anchor. ShownHelpTopic reads the topic back only while the window is visible, and the
 * window is deleted when the application is about to quit.
 */
#include "platform/Help.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/Screen.h"

namespace orv {

namespace {

class HelpWindow : public QWidget {
public:
    HelpWindow()
    {
        setObjectName(QStringLiteral("HelpWindow"));
        setWindowTitle(QStringLiteral("Orvana Help"));
        // Closing the generator must end the program even while help is open.
        setAttribute(Qt::WA_QuitOnClose, false);
        browser_ = new QTextBrowser(this);
        browser_->setObjectName(QStringLiteral("HelpBrowser"));
        browser_->setOpenLinks(true);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(browser_);
        FitOnScreen(this, QSize(640, 560));
        auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        connect(close, &QShortcut::activated, this, &QWidget::close);
    }

    void Show(const QString& helpFile, const QString& topic)
    {
        topic_ = topic;
        // Shown and raised before loading, so even an unreadable file leaves a visible page.
        show();
        raise();
        activateWindow();
        QFile file(helpFile);
        if (file.open(QIODevice::ReadOnly)) {
            browser_->setHtml(QString::fromUtf8(file.readAll()));
            // The topic is an anchor name in the file, such as "IDH_1".
            browser_->scrollToAnchor(topic);
        } else {
            // The file name is HTML-escaped so it appears literally in the page.
            browser_->setHtml(
                QStringLiteral("<h2>Help is not available</h2><p>The help file <b>%1</b> was not found.</p>")
                    .arg(helpFile.toHtmlEscaped()));
        }
    }

    // Closing only hides this window, so its topic is kept but not reported while hidden.
    QString Topic() const { return isVisible() ? topic_ : QString(); }

private:
    QTextBrowser* browser_;
    QString topic_;
};

QPointer<HelpWindow>& Window()
{
    // The QPointer turns null once the window is deleted, which makes the next ShowHelpTopic build
    // a new one.
    static QPointer<HelpWindow> window;
    return window;
}

}  // namespace

void ShowHelpTopic(const QString& helpFile, const QString& topic)
{
    auto& window = Window();
    if (!window) {
        window = new HelpWindow;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, window,
                         &QObject::deleteLater);
    }
    window->Show(helpFile, topic);
}

QString ShownHelpTopic()
{
    const auto& window = Window();
    return window ? window->Topic() : QString();
}

}  // namespace orv
