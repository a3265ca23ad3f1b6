/* The file system numbers that platform/core tells apart. WebAssembly has
 * no Linux headers; its in-memory files match none of these, so every
 * output is synced one by one, which costs nothing there. */
#ifndef QUENDLE_WEB_LINUX_MAGIC_H
#define QUENDLE_WEB_LINUX_MAGIC_H
#define EXT4_SUPER_MAGIC 0xEF53
#define XFS_SUPER_MAGIC 0x58465342
#define BTRFS_SUPER_MAGIC 0x9123683E
#define F2FS_SUPER_MAGIC 0xF2F52010
#define TMPFS_MAGIC 0x01021994
#endif
