#include "PdfFields.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>

namespace ofd::pdf {
namespace {

std::string Text(QPDFObjectHandle o) {
    return o.isString() ? o.getUTF8Value() : std::string{};
}

std::vector<long long> Numbers(QPDFObjectHandle array) {
    std::vector<long long> out;
    if (!array.isArray()) return out;
    for (int i = 0; i < array.getArrayNItems(); ++i) {
        QPDFObjectHandle item = array.getArrayItem(i);
        if (!item.isInteger()) return {};
        out.push_back(item.getIntValue());
    }
    return out;
}

}  // namespace

std::vector<SignedField> ReadSignedFields(std::string_view file) {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("PDF", file.data(), file.size());
    QPDFAcroFormDocumentHelper forms(pdf);
    std::vector<SignedField> fields;
    for (QPDFFormFieldObjectHelper& field : forms.getFormFields()) {
        if (field.getFieldType() != "/Sig") continue;
        QPDFObjectHandle value = field.getValue();
        if (!value.isDictionary()) continue;  // a field still waiting for its signature
        SignedField f;
        f.name = field.getFullyQualifiedName();
        if (value.isIndirect()) {
            f.object = value.getObjectID();
            f.generation = value.getGeneration();
        }
        f.byteRange = Numbers(value.getKey("/ByteRange"));
        QPDFObjectHandle contents = value.getKey("/Contents");
        if (contents.isString()) f.contents = contents.getStringValue();
        QPDFObjectHandle subFilter = value.getKey("/SubFilter");
        if (subFilter.isName()) f.subFilter = subFilter.getName();
        f.signerName = Text(value.getKey("/Name"));
        f.when = Text(value.getKey("/M"));
        fields.push_back(std::move(f));
    }
    return fields;
}

}  // namespace ofd::pdf
