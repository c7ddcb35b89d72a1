// Converting the page images to PNG files in a folder the user chooses.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// Asks for a folder and a document name, proposing "发票_" and a short hash of
// the images, then writes "<name>_第<n>页.png" for every page. When any of those
// names exists, the whole set goes to the first free "<name>(2)", "<name>(3)",
// ... instead: an existing file is never replaced. PNG pages are written
// byte for byte; other formats are re-encoded.
// All or nothing: after a failure the files of this call are removed.
// Returns a PrintResult.
int SavePageImages(const std::vector<QByteArray>& pages);

// "<stem>_第<page>页.png".
QString PageFileName(const QString& stem, int page);
