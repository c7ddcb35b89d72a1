// The page images as PrintOFD receives them: Base64 texts joined with "|".
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>

#include <optional>
#include <vector>

// The image bytes of every page, in order. Nothing when the text is empty or a
// part is empty, not Base64 (line breaks and spaces are allowed), not an image
// Qt can read, larger than any page image a service sends, or damaged in its
// pixel data. Every page is decoded once to check it, into a tiny image: a
// print job cannot be taken back once it has begun, so the pages are known
// good before the first dialog opens.
// `why` names the first page that failed and the reason.
std::optional<std::vector<QByteArray>> DecodePageImages(const char* text, QString& why);

// The image's width and height from its header; invalid when unreadable.
QSize PageImageSize(const QByteArray& bytes);

// The page's true size in millimetres from the density a PNG states (its
// pHYs chunk, in pixels per metre); nullopt when it states none, or one that
// makes no page (under 10 mm or over 2.6 m a side).
std::optional<QSizeF> PageImageMm(const QByteArray& bytes);

// Decodes one page no larger than `most` (aspect kept): a bigger image is
// scaled while it is read, so the full-size pixels are never held. A null image
// when the pixel data is damaged.
QImage ReadPageImage(const QByteArray& bytes, const QSize& most);

// `image` scaled to fit `area` with its aspect kept, centred in it.
QRect FittedRect(const QSize& image, const QRect& area);
