// Small OFD invoices built by the tests: one page of text objects, custom tags
// pointing at them, and an attached invoice XML of any schema.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "TestZip.h"

namespace invoicetest {

inline const std::string kOfdNs = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";

struct Text {
    std::string id;
    std::string text;
    double size = 3.175;
};

struct Spec {
    Spec(std::vector<Text> page = {}, std::string tags = {}, std::string attached = {},
         std::string attachedPath = "Doc_0/Attachs/original_invoice.xml", bool listed = true)
        : page(std::move(page)),
          tags(std::move(tags)),
          attached(std::move(attached)),
          attachedPath(std::move(attachedPath)),
          listAttachment(listed) {}

    std::vector<Text> page;  // the text objects of page ID 1
    std::string tags;        // the tag file, "" for no custom tags
    std::string attached;    // the attached invoice XML, "" for none
    std::string attachedPath;
    bool listAttachment;                 // named in Attachments.xml
    std::string attachedFormat = "xml";  // its Format in Attachments.xml
};

// A tag element pointing at objects of page 1: Tag("InvoiceNo", {"11"}).
inline std::string Tag(const std::string& name, const std::vector<std::string>& ids) {
    std::string out = "<fp:" + name + ">";
    for (const std::string& id : ids)
        out += "<fp:ObjectRef PageRef=\"1\">" + id + "</fp:ObjectRef>";
    return out + "</fp:" + name + ">";
}

inline std::string TagFile(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><fp:eInvoice "
           "xmlns:fp=\"http://www.edrm.org.cn/schema/e-invoice/2019\">" +
           body + "</fp:eInvoice>";
}

inline std::string PageXml(const std::vector<Text>& texts) {
    std::string out = "<ofd:Page " + kOfdNs +
                      "><ofd:Area><ofd:PhysicalBox>0 0 210 140</ofd:PhysicalBox></ofd:Area>"
                      "<ofd:Content><ofd:Layer ID=\"2\">";
    for (const Text& t : texts)
        out += "<ofd:TextObject ID=\"" + t.id + "\" Boundary=\"0 0 100 10\" Font=\"3\" Size=\"" +
               std::to_string(t.size) + "\"><ofd:TextCode X=\"0\" Y=\"3\">" + t.text +
               "</ofd:TextCode></ofd:TextObject>";
    return out + "</ofd:Layer></ofd:Content></ofd:Page>";
}

inline std::string BuildOfd(const Spec& s) {
    std::vector<std::pair<std::string, std::string>> files;
    files.emplace_back("OFD.xml", "<ofd:OFD " + kOfdNs +
                                      " DocType=\"OFD\" Version=\"1.0\"><ofd:DocBody>"
                                      "<ofd:DocInfo><ofd:DocID>1</ofd:DocID></ofd:DocInfo>"
                                      "<ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>"
                                      "</ofd:DocBody></ofd:OFD>");
    std::string doc = "<ofd:Document " + kOfdNs +
                      "><ofd:CommonData><ofd:MaxUnitID>99</ofd:MaxUnitID></ofd:CommonData>"
                      "<ofd:Pages><ofd:Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/>"
                      "</ofd:Pages>";
    if (!s.tags.empty()) doc += "<ofd:CustomTags>Tags/CustomTags.xml</ofd:CustomTags>";
    if (!s.attached.empty() && s.listAttachment)
        doc += "<ofd:Attachments>Attachs/Attachments.xml</ofd:Attachments>";
    files.emplace_back("Doc_0/Document.xml", doc + "</ofd:Document>");
    files.emplace_back("Doc_0/Pages/Page_0/Content.xml", PageXml(s.page));
    if (!s.tags.empty()) {
        files.emplace_back("Doc_0/Tags/CustomTags.xml",
                           "<ofd:CustomTags " + kOfdNs +
                               "><ofd:CustomTag TypeID=\"fp\"><ofd:FileLoc>Tag_Invoice.xml"
                               "</ofd:FileLoc></ofd:CustomTag></ofd:CustomTags>");
        files.emplace_back("Doc_0/Tags/Tag_Invoice.xml", s.tags);
    }
    if (!s.attached.empty()) {
        if (s.listAttachment) {
            const std::string name = s.attachedPath.substr(s.attachedPath.rfind('/') + 1);
            files.emplace_back("Doc_0/Attachs/Attachments.xml",
                               "<ofd:Attachments " + kOfdNs +
                                   "><ofd:Attachment ID=\"8\" Name=\"original_invoice\" "
                                   "Format=\"" +
                                   s.attachedFormat + "\"><ofd:FileLoc>" + name +
                                   "</ofd:FileLoc></ofd:Attachment></ofd:Attachments>");
        }
        files.emplace_back(s.attachedPath, s.attached);
    }
    return ofdtest::MakeZip(files);
}

// The page of a VAT electronic invoice and tags for all its fields: the
// amounts drawn as a currency sign and a figure, the check code in groups.
inline std::vector<Text> InvoicePage(const std::string& number = "12345678",
                                     const std::string& amount = "300.00") {
    return {{"9", "上海增值税电子普通发票", 6.5},
            {"10", "031001900111"},
            {"11", number},
            {"12", "2020年10月10日"},
            {"13", "14754 82292 98567 72523"},
            {"14", "661234567890"},
            {"15", "某某科技（上海）有限公司"},
            {"16", "91310000MA1FL0000X"},
            {"17", "杭州某某咨询有限公司"},
            {"18", "91330100MA2CE71F65"},
            {"19", "¥"},
            {"20", amount},
            {"21", "¥18.00"},
            {"22", "¥318.00"},
            {"23", "任盈盈"},
            {"24", "*餐饮服务*餐费"},
            {"25", "300.00"},
            {"26", "6%"},
            {"27", "18.00"},
            {"28", "发票代码："}};
}

inline std::string InvoiceTags() {
    return TagFile(
        Tag("InvoiceCode", {"10"}) + Tag("InvoiceNo", {"11"}) + Tag("IssueDate", {"12"}) +
        Tag("InvoiceCheckCode", {"13"}) + Tag("MachineNo", {"14"}) + "<fp:Buyer>" +
        Tag("BuyerName", {"15"}) + Tag("BuyerTaxID", {"16"}) + "</fp:Buyer><fp:Seller>" +
        Tag("SellerName", {"17"}) + Tag("SellerTaxID", {"18"}) + "</fp:Seller>" +
        Tag("TaxExclusiveTotalAmount", {"19", "20"}) + Tag("TaxTotalAmount", {"21"}) +
        Tag("TaxInclusiveTotalAmount", {"22"}) + Tag("InvoiceClerk", {"23"}) +
        "<fp:GoodsInfos><fp:GoodsInfo>" + Tag("Item", {"24"}) + Tag("Amount", {"25"}) +
        Tag("TaxScheme", {"26"}) + Tag("TaxAmount", {"27"}) + "</fp:GoodsInfo></fp:GoodsInfos>");
}

// An eInvoice of the 2016 or 2019 schema as issuers attach it: the root
// without prefix, its children with one.
inline std::string EInvoiceXml(const std::string& year, const std::string& number = "12345678",
                               const std::string& amount = "300.00",
                               const std::string& buyer = "某某科技（上海）有限公司") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><eInvoice "
           "xmlns:fp=\"http://www.edrm.org.cn/schema/e-invoice/" +
           year + "\" Version=\"1.0\"><fp:InvoiceCode>031001900111</fp:InvoiceCode><fp:InvoiceNo>" +
           number +
           "</fp:InvoiceNo><fp:IssueDate>20201010</fp:IssueDate>"
           "<fp:InvoiceCheckCode>14754822929856772523</fp:InvoiceCheckCode>"
           "<fp:MachineNo>661234567890</fp:MachineNo><fp:Buyer><fp:BuyerName>" +
           buyer +
           "</fp:BuyerName><fp:BuyerTaxID>91310000MA1FL0000X</fp:BuyerTaxID></fp:Buyer>"
           "<fp:Seller><fp:SellerName>杭州某某咨询有限公司</fp:SellerName>"
           "<fp:SellerTaxID>91330100MA2CE71F65</fp:SellerTaxID></fp:Seller>"
           "<fp:TaxInclusiveTotalAmount>318.00</fp:TaxInclusiveTotalAmount>"
           "<fp:Note>订单号 A-1</fp:Note><fp:InvoiceClerk>任盈盈</fp:InvoiceClerk>"
           "<fp:TaxTotalAmount>18.00</fp:TaxTotalAmount><fp:TaxExclusiveTotalAmount>" +
           amount +
           "</fp:TaxExclusiveTotalAmount><fp:GoodsInfos><fp:GoodsInfo>"
           "<fp:Item>*餐饮服务*餐费</fp:Item><fp:Specification></fp:Specification>"
           "<fp:MeasurementDimension>次</fp:MeasurementDimension><fp:Price>75</fp:Price>"
           "<fp:Quantity>4</fp:Quantity><fp:Amount>300.00</fp:Amount>"
           "<fp:TaxScheme>6%</fp:TaxScheme><fp:TaxAmount>18.00</fp:TaxAmount>"
           "</fp:GoodsInfo></fp:GoodsInfos></eInvoice>";
}

// A fully digital invoice as the tax platform writes it: no code, a
// 20-digit number, two lines of goods.
inline std::string DigitalXml() {
    auto item = [](const std::string& name, const std::string& amount, const std::string& tax) {
        return "<IssuItemInformation><ItemName>" + name +
               "</ItemName><SpecMod></SpecMod><MeaUnits>次</MeaUnits><Quantity>1</Quantity>"
               "<UnPrice>" +
               amount + "</UnPrice><Amount>" + amount +
               "</Amount><TaxRate>0.06</TaxRate><ComTaxAm>" + tax +
               "</ComTaxAm></IssuItemInformation>";
    };
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><EInvoice><Header>"
           "<EIid>24312000000012345678</EIid><InherentLabel><GeneralOrSpecialVAT><LabelCode>02"
           "</LabelCode><LabelName>普通发票</LabelName></GeneralOrSpecialVAT><EInvoiceType>"
           "<LabelCode>82</LabelCode><LabelName>电子发票（普通发票）</LabelName></EInvoiceType>"
           "</InherentLabel></Header><EInvoiceData><SellerInformation><SellerIdNum>"
           "91110108690017781B</SellerIdNum><SellerName>北京某某科技有限公司</SellerName>"
           "</SellerInformation><BuyerInformation><BuyerIdNum></BuyerIdNum><BuyerName>个人"
           "</BuyerName></BuyerInformation><BasicInformation><TotalAmWithoutTax>200.00"
           "</TotalAmWithoutTax><TotalTaxAm>12.00</TotalTaxAm><TotalTax-includedAmount>212.00"
           "</TotalTax-includedAmount><TotalTax-includedAmountInChinese>贰佰壹拾贰圆整"
           "</TotalTax-includedAmountInChinese><Drawer>王五</Drawer><RequestTime>"
           "2024-05-28 10:11:12</RequestTime></BasicInformation>" +
           item("*信息技术服务*技术服务费", "150.00", "9.00") +
           item("*信息技术服务*维护费", "50.00", "3.00") +
           "<AdditionalInformation><Remark>项目A</Remark></AdditionalInformation></EInvoiceData>"
           "<TaxSupervisionInfo><InvoiceNumber>24312000000012345678</InvoiceNumber>"
           "<IssueTime>2024-05-28 10:11:12</IssueTime></TaxSupervisionInfo></EInvoice>";
}

// An instance of the 2021-09-30 "inv" taxonomy as issuers attach it: its
// own long element names, values in CDATA, the lines of goods as tuples.
inline std::string Xbrl2021Xml() {
    auto fact = [](const std::string& name, const std::string& value) {
        return "<inv:" + name + " contextRef=\"ctx\"><![CDATA[" + value + "]]></inv:" + name + ">";
    };
    auto line = [&](const std::string& name, const std::string& amount, const std::string& tax) {
        return "<inv:InformationOfTaxableGoodsOrServicesDetailItemsTuple>" +
               fact("NameOfTaxableGoodsOrServices", name) + fact("AmountExcludingTax", amount) +
               fact("TaxRate", "6.00%") + fact("TaxAmount", tax) +
               "</inv:InformationOfTaxableGoodsOrServicesDetailItemsTuple>";
    };
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xbrli:xbrl "
           "xmlns:xbrli=\"http://www.xbrl.org/2003/instance\" "
           "xmlns:inv=\"http://xbrl.mof.gov.cn/taxonomy/2021-09-30/inv\">"
           "<xbrli:context id=\"ctx\"><xbrli:entity><xbrli:identifier "
           "scheme=\"http://www.saic.gov.cn\">91330100MA2CE71F65</xbrli:identifier>"
           "</xbrli:entity><xbrli:period><xbrli:instant>2023-09-26</xbrli:instant>"
           "</xbrli:period></xbrli:context>" +
           fact("TypeOfInvoice", "增值税电子普通发票") + fact("CodeOfInvoice", "033002100611") +
           fact("NumberOfInvoice", "02630221") + fact("DateOfIssue", "2023-09-26") +
           fact("IdentifyingCode", "69995434391259060960") +
           fact("NumberOfInvoiceMachine", "661825083591") +
           fact("NameOfPurchaser", "某某科技（上海）有限公司") +
           fact("TaxpayerIdentificationNumberUnifiedSocialCreditCodeOfPurchaser",
                "91310000MA1FL0000X") +
           fact("NameOfSeller", "杭州某某咨询有限公司") +
           fact("TaxpayerIdentificationNumberUnifiedSocialCreditCodeOfSeller",
                "91330100MA2CE71F65") +
           fact("TotalAmountExcludingTax", "9849.06") + fact("TotalTaxAmount", "590.94") +
           fact("TaxIncludedAmountInFigures", "10440.00") +
           fact("TaxIncludedAmountInWords", "壹万零肆佰肆拾圆整") + fact("Issuer", "王丽理") +
           line("*现代服务*后勤服务", "9000.00", "540.00") +
           line("*现代服务*保洁服务", "849.06", "50.94") + "</xbrli:xbrl>";
}

}  // namespace invoicetest
