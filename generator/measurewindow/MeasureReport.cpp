/*
 * Builds the report pane, with a text browser for the tables on the left and, on the right, a
 * scroll area of plot labels above a save button. Analyse runs the suite analysis on one worker
 * thread and posts the outcome back to the event loop. There OnAnalysed joins the thread, then
 * either reports the error or calls ShowResult. ShowResult keeps the result and the header, and
 * SaveHtmlButtonClick later writes them out as one HTML page.
 */
#include "generator/measurewindow/MeasureReport.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <string>

#include "common/FileBytes.h"
#include "platform/Dialogs.h"

namespace orv {

TMeasureReport::TMeasureReport(QWidget* parent) : QWidget(parent)
{
    FiguresText = new QTextBrowser(this);
    FiguresText->setOpenLinks(false);
    PlotsArea = new QScrollArea(this);
    PlotsArea->setWidgetResizable(true);
    plots_ = new QWidget(PlotsArea);
    plotsLayout_ = new QVBoxLayout(plots_);
    PlotsArea->setWidget(plots_);
    SaveHtmlButton = new QPushButton(QStringLiteral("Save report..."), this);
    SaveHtmlButton->setToolTip(QStringLiteral("The report as one HTML page that needs nothing else"));
    SaveHtmlButton->setEnabled(false);
    auto* right = new QVBoxLayout;
    right->addWidget(PlotsArea, 1);
    right->addWidget(SaveHtmlButton, 0, Qt::AlignRight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FiguresText, 1);
    layout->addLayout(right, 1);
    connect(SaveHtmlButton, &QPushButton::clicked, this, &TMeasureReport::SaveHtmlButtonClick);
}

TMeasureReport::~TMeasureReport()
{
    if (worker_.joinable())
        worker_.join();
}

void TMeasureReport::Analyse(const measure::SuiteSettings& s, measure::Audio recording,
                             const measure::ReportHeader& header, const measure::ServerGraph& graph)
{
    // Only one analysis runs at a time. A previous worker is waited for before its thread object
    // is replaced, because assigning to a joinable std::thread terminates the program.
    if (worker_.joinable())
        worker_.join();
    // The recording is moved into the thread, and the settings, header and graph are copied, so
    // the caller's objects need not outlive this call.
    worker_ = std::thread([this, s, recording = std::move(recording), header, graph] {
        measure::SuiteOutcome outcome = measure::AnalyseLiveSuite(s, recording, {}, graph);
        // Handed to the event loop; dropped if the window has gone.
        QMetaObject::invokeMethod(
            this, [this, outcome = std::move(outcome), header] { OnAnalysed(outcome, header); },
            Qt::QueuedConnection);
    });
}

void TMeasureReport::OnAnalysed(measure::SuiteOutcome outcome, measure::ReportHeader header)
{
    // After posting, the worker only has to return. This join frees the thread object, so
    // Analysing is false before Analysed is emitted.
    if (worker_.joinable())
        worker_.join();
    // Without a result, the error text becomes the signal's argument and the report already shown
    // stays as it was.
    if (!outcome.Result) {
        emit Analysed(QString::fromStdString(outcome.Error));
        return;
    }
    ShowResult(*outcome.Result, header);
    emit Analysed(QString());
}

void TMeasureReport::ShowResult(const measure::SuiteResult& result, const measure::ReportHeader& header)
{
    result_ = result;
    header_ = header;
    // The report functions take a list of runs; here the list holds the one result.
    const std::vector<measure::SuiteResult> runs{result};
    FiguresText->setHtml(QString::fromStdString(measure::ReportTablesHtml(header, runs)));
    // Every earlier item is removed, including the stretch added last time. Its widget is null, so
    // deleting it does nothing.
    while (QLayoutItem* item = plotsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const std::string& svg : measure::ReportPlots(runs)) {
        // Each SVG is drawn once into a white pixmap of its own default size. The label therefore
        // shows a fixed picture that does not rescale with the window.
        QSvgRenderer renderer(QByteArray::fromStdString(svg));
        QPixmap picture(renderer.defaultSize());
        picture.fill(Qt::white);
        QPainter painter(&picture);
        renderer.render(&painter);
        painter.end();
        auto* plot = new QLabel(plots_);
        plot->setPixmap(picture);
        plotsLayout_->addWidget(plot);
    }
    // The stretch keeps the plots packed at the top when the area is taller than they are.
    plotsLayout_->addStretch();
    SaveHtmlButton->setEnabled(true);
}

int TMeasureReport::PlotCount() const
{
    // Deleted labels have left the container, so this counts the plots of the last ShowResult.
    return static_cast<int>(plots_->findChildren<QLabel*>().size());
}

void TMeasureReport::SaveHtmlButtonClick()
{
    // Nothing is saved before a report has been shown; the button is disabled until then as well.
    if (!result_)
        return;
    FileDialogRequest request;
    request.Filter = QStringLiteral("HTML pages|*.html");
    request.DefaultExtension = QStringLiteral("html");
    request.AskBeforeReplacing = true;
    const std::optional<QString> name = Dialogs::Get().SaveFile(this, request);
    if (!name)
        return;
    // The old file stays whole until the new one is complete.
    const FileResult saved =
        ReplaceFileBytes(QFile::encodeName(*name).toStdString(), measure::ReportHtml(header_, {*result_}));
    if (!saved.Ok)
        Dialogs::Get().Error(this, AboutFile(QString::fromStdString(saved.ErrorText), *name));
}

}  // namespace orv
