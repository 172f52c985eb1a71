// SPDX-License-Identifier: MIT
#include "platform/core/os_errors.h"

#include <cerrno>

#include "platform/core/cp437.h"

namespace plat {

namespace {

using namespace plat::literals;

struct OsError {
    int sys;
    int dos;  // 0: no DOS code means the same, the number itself is shown
    std::string_view reason;
};

// Reasons are short: the open-error window has 43 columns after its
// "Erreur Dos: " and code, the database window less after "Type Err".
constexpr OsError kTable[] = {
    {ENOENT, 2, "fichier introuvable"_cp},
    {ENOTDIR, 3, "chemin introuvable"_cp},
    {ENAMETOOLONG, 3, "nom trop long"_cp},
    {EMFILE, 4, "trop de fichiers ouverts"_cp},
    {ENFILE, 4, "trop de fichiers ouverts"_cp},
    {EACCES, 5, "accès refusé"_cp},
    {EPERM, 5, "accès refusé"_cp},
    {EISDIR, 5, "c'est un répertoire"_cp},
    {EBADF, 6, "descripteur invalide"_cp},
    {ENOMEM, 8, "mémoire insuffisante"_cp},
    {EROFS, 19, "disque protégé en écriture"_cp},
    {EBUSY, 32, "fichier occupé"_cp},
    {ETXTBSY, 32, "fichier occupé"_cp},
    {ENOSPC, 39, "disque plein"_cp},
    {EEXIST, 80, "le fichier existe déjà"_cp},
    {EDQUOT, 0, "quota disque dépassé"_cp},
    {EFBIG, 0, "taille de fichier limite atteinte"_cp},
    {EIO, 0, "erreur d'entrée-sortie du disque"_cp},
    {ELOOP, 0, "lien symbolique refusé"_cp},
    {ENXIO, 0, "pas un fichier ordinaire"_cp},
    {EWOULDBLOCK, 0, "fichier verrouillé par un autre programme"_cp},
};

const OsError* find(int sysError) {
    for (const OsError& e : kTable)
        if (e.sys == sysError) return &e;
    return nullptr;
}

}  // namespace

int dosError(int sysError) {
    const OsError* e = find(sysError);
    return e && e->dos != 0 ? e->dos : sysError;
}

std::string_view frenchReason(int sysError) {
    const OsError* e = find(sysError);
    return e ? e->reason : std::string_view{};
}

}  // namespace plat
