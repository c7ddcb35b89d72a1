// XmlProtocol: one request to the OFD service. Builds the request XML, wraps it
// in the body the transport mode needs, sends it with bounded retries and
// unpacks the answer into a result code, an error text and the DATA element.
//
// Calling order: RequestEx, AddParam as often as needed, Request, then DataNode
// and LastError. One object per operation, on one thread. Nothing raises out of
// Request: every failure is a result code plus LastError.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>

#include "service/ServiceEnv.h"
#include "support/Envelope.h"  // TagValue, ReadCode: the raw-answer lookups

class XmlProtocol {
  public:
    explicit XmlProtocol(ServiceEnv& env);
    virtual ~XmlProtocol();
    XmlProtocol(const XmlProtocol&) = delete;
    XmlProtocol& operator=(const XmlProtocol&) = delete;

    // Starts a new request for `action`: the envelope with VERSION, CLIENT "LQPC",
    // an empty TOKEN and ACTION, and USERINFO. On failure the parameter element
    // stays empty and LastError holds why.
    void RequestEx(const std::string& action);
    // Appends <name>value</name> (escaped; no text when value is empty) to
    // REQUEST_PARAM and returns it; nullptr when there is no parameter element.
    xmlNodePtr AddParam(const std::string& name, const std::string& value);
    // Sends the request: 0 success; -1 transport failure, missing module or a
    // malformed answer; -2 relay answer with an empty body; -9 module answer
    // without returncode or CODE, or a code that is not a number; otherwise the
    // service's own RESULT or CODE, with its MSG or MESSAGE in LastError (also
    // on success, where the service may add a note to its answer). The
    // transport mode is read once; mode 0 retries -1, modules retry -9, at most
    // three calls in all, with no pause.
    //
    // When no answer came because nothing listens at the service's address,
    // the bundled local service is started again (for a local address) and the
    // request sent once more; if that does not help, LastError says in plain
    // words that the OFD service cannot be reached and where, and the
    // transport's own text goes to the log.
    int Request();

    // REQUEST_PARAM while building; the answer's DATA after Request returned 0
    // (nullptr when the answer has none); nullptr otherwise. Owned by this object.
    xmlNodePtr DataNode() const { return m_param; }
    // UTF-8, like every text inside the program.
    const std::string& LastError() const { return m_lastError; }
    // The last Request failed without any answer from the service: no
    // connection could be made, or it went silent. An HTTP error status is an
    // answer.
    bool ServiceUnreachable() const { return m_unreachable; }
    // The REQUEST element as sent (UTF-8, no declaration); filled by Request.
    const std::string& RequestXml() const { return m_requestXml; }
    const std::string& Action() const { return m_action; }

  protected:
    // The service address: m_FPURL, one "/", "rlx-ofdservice/OFDService".
    std::string ServiceAddress() const;
    int SendRelay(int mode);
    int SendModule(int mode);
    // The attempts of one mode, with their retries.
    int Send(int mode);
    // After a failure that brought no answer: `result`, or the outcome of the
    // one more try when the local service had to be started again.
    int WhenUnanswered(int mode, int result);

  private:
    struct DocFree {
        void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
    };
    void Deactivate();
    // Parses `text` (with its declaration) into the document; false on failure,
    // with the parser's message in LastError.
    bool Load(const std::string& text);
    xmlNodePtr TopLevel(std::string_view name) const;

    ServiceEnv& m_env;
    std::unique_ptr<xmlDoc, DocFree> m_doc;
    xmlNodePtr m_root = nullptr;
    xmlNodePtr m_param = nullptr;
    std::string m_action;
    std::string m_lastError;
    std::string m_requestXml;
    bool m_unreachable = false;
    bool m_unanswered = false;  // the last attempt got no answer from the service
};
