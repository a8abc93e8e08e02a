#pragma once

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>
#include <vector>

#include "support/QtTestApplication.h"
#include "support/ScratchFolder.h"

namespace tandrel::testing {

// Text from outside the program that looks like markup: an image of a local file (in
// a colour no widget uses) and a bold tag. Shown as plain text, each shows its angle
// brackets and no image.
class MarkupLookingText {
public:
    MarkupLookingText() {
        QImage square(48, 48, QImage::Format_RGB32);
        square.fill(imageColour);
        square.save(QString::fromStdString(image().string()));
    }

    std::filesystem::path image() const { return folder_ / "local.png"; }
    QString imageTag() const { return QStringLiteral("<img src=\"%1\">").arg(QString::fromStdString(image().string())); }
    // Each alone and after ordinary words (Qt looks for markup on the first line).
    std::vector<QString> texts() const {
        return {imageTag(), QStringLiteral("<b>x</b>"), QStringLiteral("Request failed: ") + imageTag() + " & more"};
    }

    static constexpr QRgb imageColour = qRgb(0, 255, 0);

    // Whether any pixel of the widget as drawn is the image's colour.
    static bool showsImage(QWidget& widget) {
        auto drawn = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                if (drawn.pixel(x, y) == imageColour) return true;
            }
        }
        return false;
    }

    // The characters a label shows, by Qt's own rule for reading its text as markup.
    static QString shownText(const QLabel& label) {
        bool rich = label.textFormat() == Qt::RichText ||
                    (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
        if (!rich) return label.text();
        QTextDocument document;
        document.setHtml(label.text());
        return document.toPlainText();
    }

    // The tooltip of `widget` as Qt shows it on hovering, or null when none shows.
    static QLabel* shownToolTip(QWidget& widget) {
        QToolTip::showText(widget.mapToGlobal(QPoint(2, 2)), widget.toolTip(), &widget);
        QLabel* tip = nullptr;
        waitUntil([&] {
            for (auto* candidate : QApplication::topLevelWidgets()) {
                if (candidate->objectName() == "qtooltip_label" && candidate->isVisible()) {
                    tip = static_cast<QLabel*>(candidate);
                }
            }
            return tip != nullptr;
        });
        return tip;
    }

private:
    ScratchFolder folder_;
};

}  // namespace tandrel::testing
