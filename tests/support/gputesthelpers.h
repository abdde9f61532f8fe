#pragma once
// Shared by the graphics tests: a log capture, and pictures that show which way is up.

#include <QColor>
#include <QImage>
#include <QMutex>
#include <QStringList>
#include <QtGlobal>

namespace GpuTest {

// Collects every log message while it lives (and still passes them on).
class LogCapture
{
public:
    LogCapture()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    int count(const QString &text) const
    {
        QMutexLocker lock(&m_mutex);
        int n = 0;
        for (const QString &line : m_lines)
            n += line.contains(text) ? 1 : 0;
        return n;
    }
    QStringList lines(QtMsgType type) const
    {
        QMutexLocker lock(&m_mutex);
        QStringList result;
        for (int i = 0; i < m_lines.size(); ++i)
            if (m_types[i] == type)
                result << m_lines[i];
        return result;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
        m_types.clear();
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (LogCapture *self = s_current) {
            {
                QMutexLocker lock(&self->m_mutex);
                self->m_lines << message;
                self->m_types << type;
            }
            if (self->m_previous)
                self->m_previous(type, context, message);
        }
    }
    inline static LogCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
    QList<QtMsgType> m_types;
};

// Four quadrants of different colours: red top-left, green top-right, blue bottom-left,
// white bottom-right. A flip or a mirror at any stage moves them.
inline QImage quadrantImage(QSize size)
{
    QImage image(size, QImage::Format_RGBA8888);
    const int hw = size.width() / 2, hh = size.height() / 2;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            QColor c = y < hh ? (x < hw ? Qt::red : Qt::green) : (x < hw ? Qt::blue : Qt::white);
            image.setPixelColor(x, y, c);
        }
    return image;
}

// The colour in the middle of each quadrant of an image, in the order above.
inline QList<QColor> quadrantColours(const QImage &image)
{
    const int w = image.width(), h = image.height();
    return {image.pixelColor(w / 4, h / 4), image.pixelColor(3 * w / 4, h / 4),
            image.pixelColor(w / 4, 3 * h / 4), image.pixelColor(3 * w / 4, 3 * h / 4)};
}

inline bool near(const QColor &a, const QColor &b, int tolerance = 2)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

inline bool isQuadrantPicture(const QImage &image)
{
    const QList<QColor> c = quadrantColours(image);
    return near(c[0], Qt::red) && near(c[1], Qt::green) && near(c[2], Qt::blue) && near(c[3], Qt::white);
}

} // namespace GpuTest
