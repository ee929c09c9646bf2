#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace morvek_push {

struct InAppImageLimits {
    std::chrono::milliseconds timeout{15000};
    qint64 maxBytes = qint64(5) * 1024 * 1024;
    int allocationLimitMb = 64;  // Qt's image allocation limit while decoding
};

// Loads a message image: http or https only, within the time and size limits; anything else
// (another scheme, a failure, bytes that are no image) gives none and the box stays empty.
QCoro::Task<std::optional<QImage>> loadInAppImage(QNetworkAccessManager* network, QUrl url,
                                                  InAppImageLimits limits = {});

// A box of a fixed width-to-height ratio (or a fixed square) that shows the image once loaded.
class InAppImageBox : public QWidget {
    Q_OBJECT
public:
    // `ratio` is width / height; `square` > 0 fixes both sides instead.
    InAppImageBox(double ratio, int square, int cornerRadius, QWidget* parent = nullptr);
    void load(QNetworkAccessManager* network, const QString& address);
    void setImage(const QImage& image);
    bool hasImage() const { return !image_.isNull(); }

    bool hasHeightForWidth() const override { return square_ == 0; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void loaded(bool ok);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double ratio_;
    int square_;
    int radius_;
    QImage image_;
};

// The network manager the views load images with (the application's, set once at start).
QNetworkAccessManager* inAppImageNetwork();
void setInAppImageNetwork(QNetworkAccessManager* network);

}  // namespace morvek_push
