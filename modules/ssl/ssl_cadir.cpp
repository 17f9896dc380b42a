// CA directories of hashed file names ("<subject hash>.<n>" for
// certificates, "<issuer hash>.r<n>" for revocation lists), looked up when
// a chain needs an issuer. Every lookup reads the files as they are now, so
// a file replaced or removed after an earlier lookup takes effect at once;
// nothing found in a directory is kept in the trust store.
#include <sys/stat.h>

#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "modules/ssl/ssl_internal.h"

namespace dz {

namespace {

struct CaDirectories {
    std::mutex mu;
    std::vector<std::string> dirs;  // under mu
};

CaDirectories* dirs_of(X509_LOOKUP* lu) { return static_cast<CaDirectories*>(X509_LOOKUP_get_method_data(lu)); }

int dir_new(X509_LOOKUP* lu) { return X509_LOOKUP_set_method_data(lu, new CaDirectories()); }

void dir_free(X509_LOOKUP* lu) { delete dirs_of(lu); }

// Reads one file's certificates and revocation lists.
STACK_OF(X509_INFO)* read_file(const std::string& path) {
    BIO* bio = BIO_new_file(path.c_str(), "r");
    if (!bio) return nullptr;
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, [](char*, int, int, void*) { return -1; }, nullptr);
    BIO_free(bio);
    return infos;
}

int dir_by_subject(X509_LOOKUP* lu, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* ret) {
    if (type != X509_LU_X509 && type != X509_LU_CRL) return 0;
    std::vector<std::string> dirs;
    {
        CaDirectories* d = dirs_of(lu);
        std::lock_guard<std::mutex> g(d->mu);
        dirs = d->dirs;
    }
    char hash[16];
    std::snprintf(hash, sizeof hash, "%08lx", X509_NAME_hash_ex(name, nullptr, nullptr, nullptr));
    const char* kind = type == X509_LU_CRL ? "r" : "";
    int found = 0;
    for (const std::string& dir : dirs) {
        for (int n = 0; !found; ++n) {
            std::string path = dir + "/" + hash + "." + kind + std::to_string(n);
            struct stat st;
            if (::stat(path.c_str(), &st) != 0) break;
            STACK_OF(X509_INFO)* infos = read_file(path);
            for (int i = 0; infos && i < sk_X509_INFO_num(infos) && !found; ++i) {
                X509_INFO* inf = sk_X509_INFO_value(infos, i);
                if (type == X509_LU_X509 && inf->x509 && X509_NAME_cmp(X509_get_subject_name(inf->x509), name) == 0)
                    found = X509_OBJECT_set1_X509(ret, inf->x509);
                else if (type == X509_LU_CRL && inf->crl && X509_NAME_cmp(X509_CRL_get_issuer(inf->crl), name) == 0)
                    found = X509_OBJECT_set1_X509_CRL(ret, inf->crl);
            }
            if (infos) sk_X509_INFO_pop_free(infos, X509_INFO_free);
        }
        if (found) break;
    }
    return found;
}

X509_LOOKUP_METHOD* directory_method() {
    static X509_LOOKUP_METHOD* const meth = [] {
        X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("diduzad hashed CA directories");
        X509_LOOKUP_meth_set_new_item(m, &dir_new);
        X509_LOOKUP_meth_set_free(m, &dir_free);
        X509_LOOKUP_meth_set_get_by_subject(m, &dir_by_subject);
        return m;
    }();
    return meth;
}

}  // namespace

bool add_ca_directory(SSL_CTX* ctx, const std::string& dir) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    X509_LOOKUP* lu = X509_STORE_add_lookup(SSL_CTX_get_cert_store(ctx), directory_method());
    if (!lu) return false;
    CaDirectories* d = dirs_of(lu);
    std::lock_guard<std::mutex> g(d->mu);
    for (const std::string& known : d->dirs)
        if (known == dir) return true;
    d->dirs.push_back(dir);
    return true;
}

}  // namespace dz
