// Authenticode checks of the POSIX back end, with OpenSSL (see code_signature.h). The layout of
// PE images and of their certificate table follows Microsoft's PE format and Authenticode
// documents.
#include "platform/code_signature.h"

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/accepted_signers.h"
#include "platform/byte_order.h"
#include "platform/posix/authenticode.h"

namespace platform {
namespace {

template <typename T, void (*Free)(T*)>
struct OpenSslDeleter {
    void operator()(T* object) const { Free(object); }
};
using Pkcs7 = std::unique_ptr<PKCS7, OpenSslDeleter<PKCS7, PKCS7_free>>;
using X509Store = std::unique_ptr<X509_STORE, OpenSslDeleter<X509_STORE, X509_STORE_free>>;
using X509StoreContext = std::unique_ptr<X509_STORE_CTX, OpenSslDeleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, OpenSslDeleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using Asn1Object = std::unique_ptr<ASN1_OBJECT, OpenSslDeleter<ASN1_OBJECT, ASN1_OBJECT_free>>;
// The stack only; its certificates belong to the signature.
struct X509StackDeleter {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};

constexpr std::uint16_t kWinCertTypePkcsSignedData = 0x0002;
constexpr int kCertificateTableDirectory = 4;
constexpr std::size_t kSectionHeaderSize = 40;
// A WIN_CERTIFICATE is padded with zeros to a multiple of eight bytes.
constexpr std::ptrdiff_t kCertificateAlignment = 8;

// Where the parts of a PE image that its Authenticode digest covers or leaves out lie.
struct PeLayout {
    std::size_t checksumOffset = 0;
    std::size_t certificateEntryOffset = 0;  // the certificate-table entry of the data directory
    std::size_t headersSize = 0;             // SizeOfHeaders: the headers with the section table
    std::size_t dataEnd = 0;                 // where the headers' and every section's raw data end
    std::size_t certificateTableOffset = 0;
    std::size_t certificateTableSize = 0;
};

struct SectionTable {
    std::size_t offset = 0;
    std::size_t count = 0;
};

bool parsePeHeaders(const std::string& image, PeLayout* layout, SectionTable* sectionTable, std::string* reason)
{
    const auto fits = [&](std::size_t offset, std::size_t size) { return offset <= image.size() && size <= image.size() - offset; };
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.data());
    if (!fits(0, 0x40) || image[0] != 'M' || image[1] != 'Z') return *reason = "not a PE image: no MZ header", false;
    const std::size_t peHeader = readLittleEndian32(bytes + 0x3C);
    if (!fits(peHeader, 24) || image.compare(peHeader, 4, std::string("PE\0\0", 4)) != 0) {
        return *reason = "not a PE image: no PE signature", false;
    }
    const std::size_t optionalHeader = peHeader + 24;
    const std::size_t optionalSize = readLittleEndian16(bytes + peHeader + 20);
    if (!fits(optionalHeader, optionalSize) || optionalSize < 2) return *reason = "not a PE image: optional header cut", false;
    const std::uint32_t magic = readLittleEndian16(bytes + optionalHeader);
    if (magic != 0x10b && magic != 0x20b) return *reason = "not a PE image: unknown optional header", false;
    const std::size_t directoryCountOffset = optionalHeader + (magic == 0x20b ? 108 : 92);
    const std::size_t directories = directoryCountOffset + 4;
    layout->checksumOffset = optionalHeader + 64;
    layout->certificateEntryOffset = directories + 8 * kCertificateTableDirectory;
    if (directoryCountOffset + 4 > optionalHeader + optionalSize ||
        readLittleEndian32(bytes + directoryCountOffset) <= kCertificateTableDirectory ||
        layout->certificateEntryOffset + 8 > optionalHeader + optionalSize) {
        return *reason = "not a PE image: no certificate-table entry", false;
    }
    layout->headersSize = readLittleEndian32(bytes + optionalHeader + 60);
    *sectionTable = {optionalHeader + optionalSize, readLittleEndian16(bytes + peHeader + 6)};
    if (sectionTable->offset + kSectionHeaderSize * sectionTable->count > layout->headersSize ||
        !fits(0, layout->headersSize)) {
        return *reason = "not a PE image: the section table is outside the headers", false;
    }
    layout->certificateTableOffset = readLittleEndian32(bytes + layout->certificateEntryOffset);
    layout->certificateTableSize = readLittleEndian32(bytes + layout->certificateEntryOffset + 4);
    return true;
}

// The end of the image's data: of the headers and of every section's raw data (SizeOfRawData
// bytes from PointerToRawData), wherever the section table lists them.
std::size_t imageDataEnd(const std::string& image, const SectionTable& table, std::size_t headersSize)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.data());
    std::uint64_t end = headersSize;
    for (std::size_t index = 0; index < table.count; ++index) {
        const std::uint8_t* header = bytes + table.offset + index * kSectionHeaderSize;
        const std::uint64_t size = readLittleEndian32(header + 16);
        if (size != 0) end = std::max(end, readLittleEndian32(header + 20) + size);
    }
    return static_cast<std::size_t>(std::min<std::uint64_t>(end, SIZE_MAX));
}

// The certificate table follows the image's data and ends the file: a table inside that data, or
// bytes after the table, would be left out of the digest and yet be loaded or read.
bool certificateTableEndsTheFile(const std::string& image, const PeLayout& layout, std::string* reason)
{
    if (layout.certificateTableSize == 0) return *reason = "not signed", false;
    if (layout.certificateTableOffset < layout.dataEnd || layout.certificateTableSize > image.size() ||
        layout.certificateTableOffset != image.size() - layout.certificateTableSize) {
        return *reason = "the certificate table is not at the end of the file, after the image", false;
    }
    return true;
}

bool parsePeLayout(const std::string& image, PeLayout* layout, std::string* reason)
{
    SectionTable sectionTable;
    if (!parsePeHeaders(image, layout, &sectionTable, reason)) return false;
    layout->dataEnd = imageDataEnd(image, sectionTable, layout->headersSize);
    return certificateTableEndsTheFile(image, *layout, reason);
}

struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// What the Authenticode digest covers, in file order: the headers without the checksum and the
// certificate-table entry, then the sections' raw data and the rest of the file up to the
// certificate table, which follows them all. Bytes between sections are hashed where they lie,
// as osslsigncode signs them and WinVerifyTrust (under Wine) checks them.
std::vector<ByteRange> hashedRanges(const PeLayout& layout)
{
    return {
        {0, layout.checksumOffset},
        {layout.checksumOffset + 4, layout.certificateEntryOffset},
        {layout.certificateEntryOffset + 8, layout.certificateTableOffset},
    };
}

struct ByteSpan {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// The digest of the spans one after the other; none when OpenSSL cannot compute it, as for the
// digests that it names but whose implementation its default provider lacks (MD4, Whirlpool).
std::optional<std::string> digestOf(const EVP_MD* algorithm, const std::vector<ByteSpan>& spans)
{
    DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1) return std::nullopt;
    for (const ByteSpan& span : spans) {
        if (EVP_DigestUpdate(context.get(), span.data, span.size) != 1) return std::nullopt;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1 || length == 0) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// The digest algorithms accepted in a signature: SHA-2's. MD5 and SHA-1 are broken, and OpenSSL
// names digests (MD4, Whirlpool) that its default provider cannot compute.
const EVP_MD* acceptedDigest(const ASN1_OBJECT* algorithm)
{
    switch (OBJ_obj2nid(algorithm)) {
    case NID_sha256: return EVP_sha256();
    case NID_sha384: return EVP_sha384();
    case NID_sha512: return EVP_sha512();
    default: return nullptr;
    }
}

// The PKCS#7 SignedData in the certificate table: its one WIN_CERTIFICATE (length, revision,
// type, the signature), then only the zeros that pad it. Windows reads the first certificate
// alone, and whatever else the table held would be data that the digest leaves out.
Pkcs7 readCertificateTable(const std::string& image, const PeLayout& layout, std::string* reason)
{
    const auto* table = reinterpret_cast<const unsigned char*>(image.data()) + layout.certificateTableOffset;
    const unsigned char* tableEnd = table + layout.certificateTableSize;
    if (layout.certificateTableSize < 8 || readLittleEndian16(table + 6) != kWinCertTypePkcsSignedData) {
        return *reason = "no PKCS#7 signature in the certificate table", nullptr;
    }
    const std::size_t entryLength = readLittleEndian32(table);
    if (entryLength < 8 || entryLength > layout.certificateTableSize) {
        return *reason = "the certificate's length does not fit the certificate table", nullptr;
    }
    const unsigned char* der = table + 8;
    Pkcs7 signature(d2i_PKCS7(nullptr, &der, static_cast<long>(entryLength - 8)));
    if (!signature) return *reason = "malformed signature", nullptr;
    if (tableEnd - der >= kCertificateAlignment || !std::all_of(der, tableEnd, [](unsigned char byte) { return byte == 0; })) {
        return *reason = "the certificate table holds more than its signature", nullptr;
    }
    return signature;
}

// One DER element: where its contents lie.
struct DerElement {
    int tag = 0;
    const unsigned char* contents = nullptr;
    long length = 0;
    const unsigned char* end = nullptr;  // first byte after the element
};

bool readDer(const unsigned char* at, const unsigned char* limit, DerElement* element)
{
    const unsigned char* cursor = at;
    int tag = 0;
    int objectClass = 0;
    long length = 0;
    const int flags = ASN1_get_object(&cursor, &length, &tag, &objectClass, limit - at);
    // 0x80: an error; 0x01: an indefinite length, which DER does not have.
    if (flags & 0x80 || flags & 0x01 || length > limit - cursor) return false;
    *element = {tag, cursor, length, cursor + length};
    return true;
}

struct SignedImageDigest {
    Asn1Object algorithm;
    std::string value;
};

// The digest algorithm and value of an Authenticode content (SpcIndirectDataContent: a
// SEQUENCE of the data description and a DigestInfo).
bool readIndirectDigest(const DerElement& content, SignedImageDigest* digest)
{
    const unsigned char* limit = content.contents + content.length;
    DerElement data, digestInfo, algorithmIdentifier, oid, value;
    if (!readDer(content.contents, limit, &data) || !readDer(data.end, limit, &digestInfo) ||
        digestInfo.tag != V_ASN1_SEQUENCE ||
        !readDer(digestInfo.contents, digestInfo.end, &algorithmIdentifier) ||
        !readDer(algorithmIdentifier.contents, algorithmIdentifier.end, &oid) || oid.tag != V_ASN1_OBJECT ||
        !readDer(algorithmIdentifier.end, digestInfo.end, &value) || value.tag != V_ASN1_OCTET_STRING) {
        return false;
    }
    const unsigned char* oidBytes = algorithmIdentifier.contents;
    digest->algorithm.reset(d2i_ASN1_OBJECT(nullptr, &oidBytes, oid.end - algorithmIdentifier.contents));
    digest->value.assign(reinterpret_cast<const char*>(value.contents), static_cast<std::size_t>(value.length));
    return digest->algorithm != nullptr;
}

// The image's own digest, by the signed algorithm, against the signed one.
bool imageDigestMatches(const std::string& image, const PeLayout& layout, const SignedImageDigest& signedDigest,
                        std::string* reason)
{
    const EVP_MD* algorithm = acceptedDigest(signedDigest.algorithm.get());
    if (algorithm == nullptr) return *reason = "the image digest's algorithm is not accepted", false;
    const int size = EVP_MD_get_size(algorithm);
    if (size <= 0 || signedDigest.value.size() != static_cast<std::size_t>(size)) {
        return *reason = "the signed image digest is not of its algorithm's length", false;
    }
    std::vector<ByteSpan> spans;
    for (const ByteRange& range : hashedRanges(layout)) {
        spans.push_back({reinterpret_cast<const unsigned char*>(image.data()) + range.begin, range.end - range.begin});
    }
    const std::optional<std::string> digest = digestOf(algorithm, spans);
    if (!digest) return *reason = "the image digest cannot be computed", false;
    if (*digest != signedDigest.value) return *reason = "the image was changed after signing", false;
    return true;
}

// The signed attributes carry the digest of the content; the signature covers those attributes.
bool signerInfoVerifies(PKCS7_SIGNER_INFO* signerInfo, X509* signer, const DerElement& content, std::string* reason)
{
    const EVP_MD* algorithm = acceptedDigest(signerInfo->digest_alg->algorithm);
    if (algorithm == nullptr) return *reason = "the signature's digest algorithm is not accepted", false;
    ASN1_TYPE* messageDigest = PKCS7_get_signed_attribute(signerInfo, NID_pkcs9_messageDigest);
    if (messageDigest == nullptr || messageDigest->type != V_ASN1_OCTET_STRING) {
        return *reason = "signature without a message digest", false;
    }
    const ASN1_OCTET_STRING* expected = messageDigest->value.octet_string;
    const std::optional<std::string> contentDigest =
        digestOf(algorithm, {{content.contents, static_cast<std::size_t>(content.length)}});
    if (!contentDigest ||
        *contentDigest != std::string(reinterpret_cast<const char*>(expected->data), static_cast<std::size_t>(expected->length))) {
        return *reason = "signed attributes do not match the signed content", false;
    }
    unsigned char* attributes = nullptr;
    const int attributesLength =
        ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(signerInfo->auth_attr), &attributes, ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
    DigestContext context(EVP_MD_CTX_new());
    const bool verified =
        attributesLength > 0 && context &&
        EVP_DigestVerifyInit(context.get(), nullptr, algorithm, nullptr, X509_get0_pubkey(signer)) == 1 &&
        EVP_DigestVerify(context.get(), signerInfo->enc_digest->data, static_cast<std::size_t>(signerInfo->enc_digest->length),
                         attributes, static_cast<std::size_t>(attributesLength)) == 1;
    OPENSSL_free(attributes);
    if (!verified) *reason = "the signature does not verify";
    return verified;
}

// The signed content must be Authenticode's SpcIndirectDataContent; only then does the content
// union hold a generic ASN.1 value.
bool isAuthenticodeContent(const PKCS7* content)
{
    char oid[64];
    return content != nullptr && content->type != nullptr &&
           OBJ_obj2txt(oid, sizeof oid, content->type, 1) > 0 && std::string(oid) == "1.3.6.1.4.1.311.2.1.4";
}

// The signer's own uses, as Windows' Authenticode check reads them: a key usage, where the
// certificate has one, that allows digital signatures, and an extended key usage that names code
// signing (which Windows does not require; see code_signature.h).
bool signerIsForCodeSigning(X509* signer, std::string* reason)
{
    const std::uint32_t extensions = X509_get_extension_flags(signer);
    if ((extensions & EXFLAG_KUSAGE) && !(X509_get_key_usage(signer) & KU_DIGITAL_SIGNATURE)) {
        return *reason = "the signer's key usage does not allow digital signatures", false;
    }
    if (!(extensions & EXFLAG_XKUSAGE) || !(X509_get_extended_key_usage(signer) & XKU_CODE_SIGN)) {
        return *reason = "the signer is not for code signing", false;
    }
    return true;
}

// Windows' chain engine takes an extended key usage as a limit on the certificate's whole branch:
// an intermediate or root that names usages, without code signing or any usage among them, issues
// no code-signing certificate. OpenSSL's chain check, which knows no code-signing purpose, reads
// no issuer's extended key usage.
bool chainAllowsCodeSigning(STACK_OF(X509) * chain, std::string* reason)
{
    for (int index = 1; index < sk_X509_num(chain); ++index) {
        X509* issuer = sk_X509_value(chain, index);
        if ((X509_get_extension_flags(issuer) & EXFLAG_XKUSAGE) &&
            !(X509_get_extended_key_usage(issuer) & (XKU_CODE_SIGN | XKU_ANYEKU))) {
            return *reason = "an issuer of the signer is not for code signing", false;
        }
    }
    return true;
}

// The signer's chain up to a trusted root, at the present time, by the rules of Windows' chain
// engine: OpenSSL checks each signature and validity, that every issuer is a CA (basic
// constraints) whose key usage, if any, allows signing certificates, path lengths, name
// constraints, policy constraints (which it leaves out unless asked), and that no critical
// extension is unknown; the extended key usages are checked here.
bool chainIsTrusted(X509* signer, STACK_OF(X509) * intermediates, const std::string& anchorsFile, std::string* reason)
{
    X509Store store(X509_STORE_new());
    if (!store) return *reason = "no memory", false;
    const bool loaded = anchorsFile.empty() ? X509_STORE_set_default_paths(store.get()) == 1
                                            : X509_STORE_load_file(store.get(), anchorsFile.c_str()) == 1;
    if (!loaded) return *reason = "trust anchors cannot be loaded", false;
    X509StoreContext context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), store.get(), signer, intermediates) != 1) {
        return *reason = "no memory", false;
    }
    X509_STORE_CTX_set_flags(context.get(), X509_V_FLAG_POLICY_CHECK);
    if (X509_verify_cert(context.get()) != 1) {
        return *reason = std::string("untrusted chain: ") + X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get())), false;
    }
    return chainAllowsCodeSigning(X509_STORE_CTX_get0_chain(context.get()), reason);
}

// SHA-256 of the certificate's encoding, in lower-case hex; empty when it cannot be computed.
std::string sha256Fingerprint(X509* certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return {};
    return toHex(digest, length);
}

}  // namespace

SignatureVerdict verifyImageSignature(const std::string& image, const SignaturePolicy& policy)
{
    SignatureVerdict verdict;
    PeLayout layout;
    if (!parsePeLayout(image, &layout, &verdict.reason)) return verdict;
    const Pkcs7 signature = readCertificateTable(image, layout, &verdict.reason);
    if (!signature) return verdict;
    if (!PKCS7_type_is_signed(signature.get()) || signature->d.sign == nullptr ||
        !isAuthenticodeContent(signature->d.sign->contents) || signature->d.sign->contents->d.other == nullptr ||
        signature->d.sign->contents->d.other->type != V_ASN1_SEQUENCE) {
        verdict.reason = "malformed signature";
        return verdict;
    }
    const ASN1_STRING* contentDer = signature->d.sign->contents->d.other->value.sequence;
    DerElement content;
    SignedImageDigest signedImageDigest;
    if (!readDer(contentDer->data, contentDer->data + contentDer->length, &content) ||
        !readIndirectDigest(content, &signedImageDigest)) {
        verdict.reason = "malformed signed content";
        return verdict;
    }
    if (!imageDigestMatches(image, layout, signedImageDigest, &verdict.reason)) return verdict;
    STACK_OF(PKCS7_SIGNER_INFO)* signerInfos = PKCS7_get_signer_info(signature.get());
    std::unique_ptr<STACK_OF(X509), X509StackDeleter> signers(PKCS7_get0_signers(signature.get(), nullptr, 0));
    if (sk_PKCS7_SIGNER_INFO_num(signerInfos) != 1 || !signers || sk_X509_num(signers.get()) != 1) {
        verdict.reason = "not exactly one signer";
        return verdict;
    }
    X509* signer = sk_X509_value(signers.get(), 0);
    if (!signerInfoVerifies(sk_PKCS7_SIGNER_INFO_value(signerInfos, 0), signer, content, &verdict.reason) ||
        !signerIsForCodeSigning(signer, &verdict.reason) ||
        !chainIsTrusted(signer, signature->d.sign->cert, policy.trustAnchorsFile, &verdict.reason)) {
        return verdict;
    }
    if (!isAcceptedSigner(sha256Fingerprint(signer), policy.acceptedSigners)) {
        verdict.reason = "the signer is not one of the accepted certificates";
        return verdict;
    }
    verdict.trusted = true;
    return verdict;
}

SignatureVerdict verifyCodeSignature(FileHandle program, const std::u16string& /*path*/, const SignaturePolicy& policy)
{
    std::uint32_t size = 0;
    if (!fileSize(program, &size) || !seekFile(program, 0)) return {false, "cannot read the file"};
    std::string image(size, '\0');
    std::uint32_t received = 0;
    if (!readFile(program, image.data(), size, &received) || received != size) return {false, "cannot read the file"};
    return verifyImageSignature(image, policy);
}

}  // namespace platform
