/*
 * Plays a video file through libmpv, loaded at run time, and emits rendered frames as images.
 * create() needs the library with its full set of functions; open() then builds the handle, the
 * software render context and the callbacks before it loads the file. The callbacks arrive on the
 * library's threads and only queue drainEvents() or renderFrame(), so sizes, events and frames are
 * handled on the thread this object lives in.
 */
#include "tour/ftx_video_player.h"

#include <QLibrary>
#include <QMetaObject>
#include <QPointer>

#include <mpv/client.h>
#include <mpv/render.h>

namespace kto {

namespace {

// The few libmpv calls the player makes, resolved from the library when it is first needed.
struct MpvApi {
    decltype(&mpv_create) create = nullptr;
    decltype(&mpv_initialize) initialize = nullptr;
    decltype(&mpv_terminate_destroy) terminateDestroy = nullptr;
    decltype(&mpv_set_option_string) setOptionString = nullptr;
    decltype(&mpv_command) command = nullptr;
    decltype(&mpv_observe_property) observeProperty = nullptr;
    decltype(&mpv_get_property) getProperty = nullptr;
    decltype(&mpv_wait_event) waitEvent = nullptr;
    decltype(&mpv_set_wakeup_callback) setWakeupCallback = nullptr;
    decltype(&mpv_error_string) errorString = nullptr;
    decltype(&mpv_render_context_create) renderCreate = nullptr;
    decltype(&mpv_render_context_set_update_callback) renderSetUpdateCallback = nullptr;
    decltype(&mpv_render_context_update) renderUpdate = nullptr;
    decltype(&mpv_render_context_render) render = nullptr;
    decltype(&mpv_render_context_free) renderFree = nullptr;

    // Only the first call tries to load; later calls return the same table, or null with the same
    // remembered reason. The flags have no lock, so calls belong on one thread.
    static const MpvApi *load(QString *error) {
        static QLibrary library;
        static MpvApi api;
        static bool tried = false, loaded = false;
        static QString failure;
        if (!tried) {
            tried = true;
            library.setFileNameAndVersion(QStringLiteral("mpv"), 2);
            loaded = library.load() && api.resolve(library);
            // The text covers both a library that did not load and a symbol that was not found.
            if (!loaded)
                failure = library.errorString();
        }
        if (!loaded && error)
            *error = failure;
        return loaded ? &api : nullptr;
    }

private:
    template <typename F>
    static bool take(QLibrary &library, F &target, const char *symbol) {
        target = reinterpret_cast<F>(library.resolve(symbol));
        return target != nullptr;
    }
    // The chain stops at the first missing symbol and load() then hands out no table, so a player
    // never holds a null function pointer.
    bool resolve(QLibrary &l) {
        return take(l, create, "mpv_create") && take(l, initialize, "mpv_initialize") &&
               take(l, terminateDestroy, "mpv_terminate_destroy") &&
               take(l, setOptionString, "mpv_set_option_string") && take(l, command, "mpv_command") &&
               take(l, observeProperty, "mpv_observe_property") && take(l, getProperty, "mpv_get_property") &&
               take(l, waitEvent, "mpv_wait_event") && take(l, setWakeupCallback, "mpv_set_wakeup_callback") &&
               take(l, errorString, "mpv_error_string") && take(l, renderCreate, "mpv_render_context_create") &&
               take(l, renderSetUpdateCallback, "mpv_render_context_set_update_callback") &&
               take(l, renderUpdate, "mpv_render_context_update") && take(l, render, "mpv_render_context_render") &&
               take(l, renderFree, "mpv_render_context_free");
    }
};

class MpvVideoPlayer final : public FtxVideoPlayer {
public:
    explicit MpvVideoPlayer(const MpvApi &api) : api_(api) {}

    ~MpvVideoPlayer() override {
        // Freeing the render context waits for its callbacks, so none reaches this object afterwards.
        if (render_)
            api_.renderFree(render_);
        if (mpv_) {
            // The handle goes last, after the render context made from it. With the callback
            // cleared no new wakeup is queued, and Qt drops calls still queued for a destroyed
            // object.
            api_.setWakeupCallback(mpv_, nullptr, nullptr);
            api_.terminateDestroy(mpv_);
        }
    }

    // Call it once per object, since it overwrites the handles. A failure path just returns: what
    // was created so far stays in the members and the destructor releases it.
    bool open(const QString &path, QString *error) override {
        mpv_ = api_.create();
        if (!mpv_)
            return failed(error, QStringLiteral("the player could not be created"));
        // Options are set before initialize(), as some take effect only there. The "libmpv" output
        // hands frames to the render context instead of opening a window, and without hardware
        // decoding they stay in ordinary memory.
        for (const auto &[name, value] : {std::pair{"vo", "libmpv"},
                                          {"loop-file", "inf"},
                                          {"volume", "0"},
                                          {"mute", "yes"},
                                          {"audio", "no"},
                                          {"hwdec", "no"},
                                          {"terminal", "no"},
                                          {"input-default-bindings", "no"},
                                          {"osc", "no"}})
            api_.setOptionString(mpv_, name, value);
        if (const int code = api_.initialize(mpv_); code < 0)
            return failed(error, QString::fromUtf8(api_.errorString(code)));
        // A writable array, because the parameter takes a non-const pointer. The invalid entry
        // ends the list.
        char apiType[] = MPV_RENDER_API_TYPE_SW;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, apiType}, {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (const int code = api_.renderCreate(&render_, mpv_, params); code < 0) {
            // Keeps the destructor from freeing a context that was not created.
            render_ = nullptr;
            return failed(error, QString::fromUtf8(api_.errorString(code)));
        }
        // Observed before the file is loaded, so its dimensions are reported as they become known.
        api_.observeProperty(mpv_, 0, "video-params/w", MPV_FORMAT_INT64);
        api_.observeProperty(mpv_, 0, "video-params/h", MPV_FORMAT_INT64);
        api_.setWakeupCallback(mpv_, &MpvVideoPlayer::wakeup, this);
        api_.renderSetUpdateCallback(render_, &MpvVideoPlayer::frameWaiting, this);
        const QByteArray file = path.toUtf8();
        const char *command[] = {"loadfile", file.constData(), nullptr};
        // Success means the command was accepted; the file itself is opened in the background
        // afterwards.
        if (const int code = api_.command(mpv_, command); code < 0)
            return failed(error, QString::fromUtf8(api_.errorString(code)));
        return true;
    }

    void setRenderSize(QSize size) override {
        // An empty size would give an image without pixels, so the previous size stays in force.
        if (size.isValid() && !size.isEmpty())
            renderSize_ = size;
    }

private:
    static bool failed(QString *error, const QString &why) {
        if (error)
            *error = why;
        return false;
    }

    // Both run on the player's threads; the work moves to the user-interface thread.
    static void wakeup(void *self) {
        QMetaObject::invokeMethod(static_cast<MpvVideoPlayer *>(self), &MpvVideoPlayer::drainEvents,
                                  Qt::QueuedConnection);
    }
    static void frameWaiting(void *self) {
        QMetaObject::invokeMethod(static_cast<MpvVideoPlayer *>(self), &MpvVideoPlayer::renderFrame,
                                  Qt::QueuedConnection);
    }

    void drainEvents() {
        while (mpv_) {
            // One wakeup can stand for several events, so the queue is read until it is empty. The
            // zero timeout keeps the interface from waiting, and the event is valid only until the
            // next call.
            const mpv_event *event = api_.waitEvent(mpv_, 0);
            if (event->event_id == MPV_EVENT_NONE)
                return;
            if (event->event_id != MPV_EVENT_PROPERTY_CHANGE)
                continue;
            const auto *property = static_cast<const mpv_event_property *>(event->data);
            // A property without a value arrives in another format and has no integer to read.
            if (property->format != MPV_FORMAT_INT64)
                continue;
            const auto value = static_cast<int>(*static_cast<const int64_t *>(property->data));
            // Only width and height are observed, so whatever is not the width is the height.
            if (qstrcmp(property->name, "video-params/w") == 0)
                natural_.setWidth(value);
            else
                natural_.setHeight(value);
            // For a 1280x720 video the width alone leaves 1280 by -1 and emits nothing; the height
            // then completes the size.
            if (natural_.width() > 0 && natural_.height() > 0)
                emit videoSizeKnown(natural_);
        }
    }

    void renderFrame() {
        // The callback only hints at work; the flag says whether there is a new frame to draw.
        if (!render_ || !(api_.renderUpdate(render_) & MPV_RENDER_UPDATE_FRAME))
            return;
        if (natural_.width() <= 0 || natural_.height() <= 0) {
            // The size may have been announced before anyone listened; it is read once a frame is there.
            int64_t width = 0, height = 0;
            // A failed read leaves the zeros in place, and the size is tried again with the next
            // frame.
            api_.getProperty(mpv_, "dwidth", MPV_FORMAT_INT64, &width);
            api_.getProperty(mpv_, "dheight", MPV_FORMAT_INT64, &height);
            if (width > 0 && height > 0) {
                natural_ = QSize(static_cast<int>(width), static_cast<int>(height));
                emit videoSizeKnown(natural_);
            }
        }
        // Each frame gets its own image: receivers may keep the emitted one, which shares its
        // pixels, so drawing into a reused buffer would be wrong here.
        QImage frame(renderSize_, QImage::Format_RGBX8888);
        frame.fill(Qt::black); // what the player leaves unpainted stays black
        int size[2] = {frame.width(), frame.height()};
        // At the initial width of 640 a row takes 640 x 4 = 2560 bytes. "rgb0" below matches the
        // image format: three colour bytes and one unused.
        size_t stride = static_cast<size_t>(frame.bytesPerLine());
        char format[] = "rgb0";
        mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                     {MPV_RENDER_PARAM_SW_FORMAT, format},
                                     {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                     {MPV_RENDER_PARAM_SW_POINTER, frame.bits()},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (api_.render(render_, params) >= 0)
            emit frameReady(frame);
    }

    // Refers to the static table in load(), which outlives the players.
    const MpvApi &api_;
    mpv_handle *mpv_ = nullptr;
    mpv_render_context *render_ = nullptr;
    QSize natural_;
    // Used until setRenderSize() supplies a size, so early frames can be drawn at once.
    QSize renderSize_{640, 360};
};

} // namespace

std::unique_ptr<FtxVideoPlayer> FtxVideoPlayer::create(QString *error) {
    const MpvApi *api = MpvApi::load(error);
    if (!api)
        return nullptr;
    return std::make_unique<MpvVideoPlayer>(*api);
}

} // namespace kto
