#include "tabs/TabData.h"

std::string PageIndicatorText(std::int32_t curPage, std::int32_t pageCount) {
    return std::to_string(curPage) + "/" + std::to_string(pageCount);
}
