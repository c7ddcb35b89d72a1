/*
 * Reads a PDF's bookmark tree through poppler-glib, under the Poppler lock, into OutlineItems
 * holding a title and a target page. ReadPdfOutline opens the bytes, then ReadLevel walks each
 * level with its iterator and recurses into children. One counter is shared across the whole tree,
 * so both depth and total item count stay bounded.
 */
#include "PdfOutline.h"

#include "PopplerPtr.h"

namespace ofd::pdf {
namespace {

using IterPtr = std::unique_ptr<PopplerIndexIter, GDeleter<poppler_index_iter_free>>;
using ActionPtr = std::unique_ptr<PopplerAction, GDeleter<poppler_action_free>>;
using DestPtr = std::unique_ptr<PopplerDest, GDeleter<poppler_dest_free>>;

// The page (from 1) a bookmark's action goes to; 0 for anything else.
int PageOf(PopplerDocument* doc, const PopplerAction* action) {
    if (!action || action->type != POPPLER_ACTION_GOTO_DEST || !action->goto_dest.dest) return 0;
    const PopplerDest* dest = action->goto_dest.dest;
    DestPtr named;
    if (dest->type == POPPLER_DEST_NAMED) {
        // The looked-up destination is owned by `named` and freed on return; an unknown name
        // leaves `dest` null, which yields 0.
        named.reset(poppler_document_find_dest(doc, dest->named_dest));
        dest = named.get();
    }
    const int pages = poppler_document_get_n_pages(doc);
    return dest && dest->page_num >= 1 && dest->page_num <= pages ? dest->page_num : 0;
}

void ReadLevel(PopplerDocument* doc, PopplerIndexIter* iter, int depth, int& count,
               std::vector<OutlineItem>& into) {
    if (depth >= kMaxOutlineDepth) return;
    do {
        // The count spans all levels, so once it passes the limit every level stops and later
        // bookmarks are dropped.
        if (++count > kMaxOutlineItems) return;
        ActionPtr action(poppler_index_iter_get_action(iter));
        OutlineItem item;
        if (action && action->any.title) item.title = action->any.title;
        item.page = PageOf(doc, action.get());
        if (IterPtr child{poppler_index_iter_get_child(iter)})
            ReadLevel(doc, child.get(), depth + 1, count, item.children);
        into.push_back(std::move(item));
    } while (poppler_index_iter_next(iter));
}

}  // namespace

std::vector<OutlineItem> ReadPdfOutline(std::string_view bytes) {
    if (!IsPdf(bytes)) throw PdfError("不是PDF文件");
    auto poppler = PopplerLock();
    BytesPtr data(g_bytes_new(bytes.data(), bytes.size()));
    GError* error = nullptr;
    DocumentPtr doc(poppler_document_new_from_bytes(data.get(), nullptr, &error));
    // Owning the GError frees it whether or not opening succeeded.
    ErrorPtr owned(error);
    if (!doc) throw PdfError("文件已损坏，无法读取");
    std::vector<OutlineItem> items;
    int count = 0;
    // A PDF without bookmarks gives no iterator, so the result stays empty.
    if (IterPtr iter{poppler_index_iter_new(doc.get())})
        ReadLevel(doc.get(), iter.get(), 0, count, items);
    return items;
}

}  // namespace ofd::pdf
