// The signature check of a file named by its path, on both back ends' check of an open file.
#include "platform/code_signature.h"

namespace platform {

SignatureVerdict verifyCodeSignature(const std::u16string& path, const SignaturePolicy& policy)
{
    const FileHandle program = openFileForReading(path.c_str());
    if (program == kNoFile) return {false, "cannot open the file"};
    SignatureVerdict verdict = verifyCodeSignature(program, path, policy);
    closeFile(program);
    return verdict;
}

}  // namespace platform
