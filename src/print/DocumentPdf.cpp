#include "print/DocumentPdf.h"

#include <cerrno>
#include <cstring>
#include <exception>

#include "service/Brthirdinvoice.h"
#include "support/Log.h"
#include "support/ReplaceFile.h"

DocumentPdf WriteDocumentPdf(ServiceEnv& env, const std::string& ofdBase64,
                             const std::string& path) {
    try {
        BrThirdInvoice service(env);
        std::string pdf;
        if (service.ParseOFDPdf(ofdBase64, pdf) != 0) {
            WriteLog("转换PDF失败：" + service.ErrorMessage);
            if (service.UnknownAction) return {DocumentPdf::Outcome::kNotOffered, {}};
            return {DocumentPdf::Outcome::kServiceFailed, service.ErrorMessage};
        }
        if (!ReplaceFile(path, pdf))
            return {DocumentPdf::Outcome::kWriteFailed, std::strerror(errno)};
        return {DocumentPdf::Outcome::kWritten, {}};
    } catch (const std::exception& e) {
        WriteLog(std::string("转换PDF异常：") + e.what());
        return {DocumentPdf::Outcome::kServiceFailed, e.what()};
    }
}
