/* The version header as libelg 1.2.0 installed it, beside that release's elg.h. */
#ifndef ELG_ELG_VERSION_H
#define ELG_ELG_VERSION_H

#define ELG_VERSION_MAJOR 1
#define ELG_VERSION_MINOR 2
#define ELG_VERSION_PATCH 0
#define ELG_VERSION_STRING "1.2.0"

#endif /* ELG_ELG_VERSION_H */
