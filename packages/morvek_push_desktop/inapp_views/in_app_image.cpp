/*
 * Fetches a message picture, decodes it within limits and paints it into a box, cropped so that it
 * fills the box. A box's load starts a coroutine that awaits loadInAppImage, keeps the picture if
 * there is one and emits loaded in either case. Until then the box paints nothing but already
 * reserves its space from its ratio or square side. The views share one network manager through a
 * process-wide slot, which has to be filled before they are built, because a null manager makes a
 * load give none.
 */
#include "morvek_push_desktop/inapp_views/in_app_image.h"

#include "foundation/net/send.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPainterPath>

namespace morvek_push {
namespace {

// The QPointer turns null when the manager is destroyed, so a later load ends with no image
// instead of using a dangling pointer.
QPointer<QNetworkAccessManager>& networkSlot() {
    static QPointer<QNetworkAccessManager> network;
    return network;
}

}  // namespace

QNetworkAccessManager* inAppImageNetwork() { return networkSlot(); }
void setInAppImageNetwork(QNetworkAccessManager* network) { networkSlot() = network; }

QCoro::Task<std::optional<QImage>> loadInAppImage(QNetworkAccessManager* network, QUrl url, InAppImageLimits limits) {
    const QString scheme = url.scheme().toLower();
    if (!network || !url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        co_return std::nullopt;
    }
    foundation::HttpRequest request;
    request.url = url;
    foundation::SendOptions options;
    options.timeout = limits.timeout;
    options.phases = foundation::TimeoutPhases::wholeExchange;
    options.maxBodyBytes = limits.maxBytes;
    options.followRedirects = true;
    foundation::HttpReply reply;
    try {
        auto sending = foundation::send(*network, request, options);
        reply = co_await std::move(sending);
    } catch (...) {
        co_return std::nullopt;
    }
    if (reply.status < 200 || reply.status > 299 || reply.body.isEmpty()) co_return std::nullopt;
    // The buffer reads reply.body in place, so the reply has to stay alive and unchanged until the
    // decode is done.
    QBuffer buffer(&reply.body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Qt keeps this limit for the whole process, so the previous value goes back right after the
    // read. No co_await may come between, or other images would be decoded under this limit.
    const int previous = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(limits.allocationLimitMb);
    const QImage image = reader.read();
    QImageReader::setAllocationLimit(previous);
    if (image.isNull()) co_return std::nullopt;
    co_return image;
}

InAppImageBox::InAppImageBox(double ratio, int square, int cornerRadius, QWidget* parent)
    : QWidget(parent), ratio_(ratio), square_(square), radius_(cornerRadius) {
    setObjectName(QStringLiteral("inAppImage"));
    if (square_ > 0) {
        setFixedSize(square_, square_);
    } else {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
}

int InAppImageBox::heightForWidth(int width) const {
    // A width of 320 at ratio 2.0 gives a height of 160. The floor of 0.1 prevents a division by
    // zero and caps the height at ten times the width.
    return square_ > 0 ? square_ : static_cast<int>(width / std::max(0.1, ratio_));
}

QSize InAppImageBox::sizeHint() const {
    if (square_ > 0) return {square_, square_};
    return {320, heightForWidth(320)};
}

void InAppImageBox::setImage(const QImage& image) {
    image_ = image;
    update();
}

void InAppImageBox::load(QNetworkAccessManager* network, const QString& address) {
    // The box may be deleted while the download runs, so it is touched again only after the null
    // check. The lambda takes its values as parameters, not captures: the lambda object dies with
    // this statement, while the coroutine keeps its own copies of the parameters.
    QPointer<InAppImageBox> self(this);
    [](QPointer<InAppImageBox> box, QNetworkAccessManager* manager, QUrl url) -> QCoro::Task<void> {
        std::optional<QImage> image;
        try {
            auto loading = loadInAppImage(manager, url);
            image = co_await std::move(loading);
        } catch (...) {
            image.reset();
        }
        if (!box) co_return;
        if (image) box->setImage(*image);
        emit box->loaded(image.has_value());
    }(self, network, QUrl(address));
}

void InAppImageBox::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(rect(), radius_, radius_);
    painter.setClipPath(clip);
    // Covers the box, cut to its ratio around the centre.
    const QSizeF target = size();
    // A 400x200 image in a 100x100 box scales to 200x100. The source then starts at x = 50 * 400 /
    // 200 = 100 and is 200 wide, which is the middle 200x200 pixels of the image.
    const QSizeF scaled = QSizeF(image_.size()).scaled(target, Qt::KeepAspectRatioByExpanding);
    const QRectF source((scaled.width() - target.width()) / 2 * image_.width() / scaled.width(),
                        (scaled.height() - target.height()) / 2 * image_.height() / scaled.height(),
                        target.width() * image_.width() / scaled.width(),
                        target.height() * image_.height() / scaled.height());
    painter.drawImage(QRectF(QPointF(0, 0), target), image_, source);
}

}  // namespace morvek_push
