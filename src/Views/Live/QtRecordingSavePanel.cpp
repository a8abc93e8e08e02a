/*
 * Shows a non-blocking save dialog for a recording and reports the outcome once through the
 * completion. The answer is a save with the first chosen path, a cancel, or an unanswered quit
 * when the program is quitting. The dialog deletes itself when closed, and the answer comes from
 * its finished signal after present has returned.
 */
#include "Views/Live/QtRecordingSavePanel.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QWidget>

namespace tandrel::views {

void QtRecordingSavePanel::present(const RecordingSaveRequest& request,
                                   std::function<void(RecordingSaveAnswer)> completion) {
    QWidget* parent = nullptr;
    // Only a live window that exists and is visible becomes the parent; otherwise the dialog has
    // none.
    if (request.attachToLiveWindow && liveWindow_) {
        QWidget* window = liveWindow_();
        if (window && window->isVisible()) parent = window;
    }
    auto* dialog = new QFileDialog(parent, QString::fromStdString(request.title));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    dialog->setNameFilter(QString::fromStdString(request.filter));
    auto suffix = QString::fromStdString(request.filter);
    // The filter's pattern becomes the default suffix: "*.m4a" gives "m4a", which is added to a
    // typed name without an extension. A filter without the "*." prefix is used whole.
    if (suffix.startsWith("*.")) suffix = suffix.mid(2);
    dialog->setDefaultSuffix(suffix);
    auto music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    dialog->setDirectory(QDir(music).exists() ? music : QDir::homePath());
    dialog->selectFile(QString::fromStdString(request.suggestedName));
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // Shared, so the flag outlives each run of the handler and keeps the completion to a single
    // call even if finished is emitted again.
    auto done = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [this, dialog, done, completion](int result) {
        if (*done) return;
        *done = true;
        auto files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty()) {
            completion({.kind = RecordingSaveAnswer::Kind::save,
                        .destination = std::filesystem::path(files.first().toStdString())});
        } else if (quitWatch_.isQuitting()) {
            completion({.kind = RecordingSaveAnswer::Kind::quitUnanswered, .destination = {}});
        } else {
            completion({.kind = RecordingSaveAnswer::Kind::cancel, .destination = {}});
        }
    });
    dialog->open();
}

}  // namespace tandrel::views
