// Puts a CA certificate (PEM) into the current user's trusted root certificates of Windows, or
// takes it out again: what `certutil -user -addstore Root` does, for Wine, which has no
// certutil. The TLS test's fixture runs it in the test's Wine prefix.
//
//   addrootcert add|remove FILE.pem

#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<BYTE> derOf(const std::string& pem)
{
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.c_str(), DWORD(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                              &size, nullptr, nullptr))
        return {};
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(pem.c_str(), DWORD(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                              &size, nullptr, nullptr))
        return {};
    der.resize(size);
    return der;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "add") != 0 && std::strcmp(argv[1], "remove") != 0)) {
        std::fprintf(stderr, "usage: addrootcert add|remove FILE.pem\n");
        return 2;
    }
    const bool add = std::strcmp(argv[1], "add") == 0;
    std::ifstream file(argv[2], std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::vector<BYTE> der = derOf(pem);
    if (der.empty()) {
        std::fprintf(stderr, "addrootcert: no PEM certificate in %s\n", argv[2]);
        return 1;
    }
    // The user's own part of the root store, where a certificate can be taken out again (the
    // system store is a collection of it and the machine's).
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0,
                                     CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (!store) {
        std::fprintf(stderr, "addrootcert: cannot open the root store (%lu)\n", GetLastError());
        return 1;
    }
    bool done = false;
    if (add) {
        done = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                                DWORD(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                nullptr);
    } else {
        // Found by its SHA-1 thumbprint, the name the store keeps it under.
        PCCERT_CONTEXT wanted =
            CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), DWORD(der.size()));
        BYTE thumbprint[20];
        DWORD size = sizeof thumbprint;
        CRYPT_HASH_BLOB hash{size, thumbprint};
        PCCERT_CONTEXT found = nullptr;
        if (wanted &&
            CertGetCertificateContextProperty(wanted, CERT_SHA1_HASH_PROP_ID, thumbprint, &size))
            found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SHA1_HASH,
                                               &hash, nullptr);
        if (!found)
            std::fprintf(stderr, "addrootcert: the certificate is not in the store\n");
        done = !found || CertDeleteCertificateFromStore(found); // frees `found`
        if (wanted)
            CertFreeCertificateContext(wanted);
    }
    if (done)
        done = CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    if (!done)
        std::fprintf(stderr, "addrootcert: %s failed (%lu)\n", argv[1], GetLastError());
    CertCloseStore(store, 0);
    return done ? 0 : 1;
}
