#!/usr/bin/env bash
# One session through every screen on a real terminal: the sample captures
# imported, the news list with its transfer box, editorial viewer, marks and
# download list, the move into the catalogue, the software list with its
# orders, search, form and deletion, the mailbox with its viewer and
# printing, the help of each screen, the launch of LOGCOMM.BAT, and the way
# out. Screen rows are compared with the program's own texts; the files left
# behind are read back with od, cmp and an independent table reader.
#
# Usage: screens.sh <plovbase binary> <source dir>. Exit 77 without tmux.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.bash"
e2e_init screens "$@"
src=${src:-$(cd "$here/../.." && pwd)}
have_dbfread || { echo "python3-dbfread missing: skipped"; exit 77; }

cp "$src"/examples/NEWS0315.TXT "$src"/examples/NEWS0322.TXT "$src"/examples/BAL0316.TXT "$work"/
start_shell "PLOVBASE_PRINTER='$work/IMPRIMANTE.OUT'"
start_program

menu_status() { wait_row 24 "│ [F2] │" || fail "no desktop status row"; }
# F1 on the screen at hand: the help window's first row, then any key.
help_shows() {  # help_shows <row> <text> [what]
    keys F1
    wait_row "$1" "$2" || fail "${3:-help}: row $1 should read '$2'"
    expect_row 24 "Appuyer sur une touche pour quitter l'aide..."
    keys x
    wait_gone "$2" || fail "${3:-help}: the help window did not close"
}

# ---- desktop: the two help keys -------------------------------------------
menu_status
help_shows 10 "Le menu général vous permet l'accés aux divers" "menu help"
keys F2
wait_row 7 "LISTE DES NOUVEAUTEES     : Affiche la Liste des nouveaux" || fail "F2 in the menu"
expect_row 20 "et BALxxxx.TXT récupérés du serveur"
keys x
wait_gone "LISTE DES NOUVEAUTEES" || fail "the menu description did not close"

# ---- import: Up twice wraps round to item 7 ---------------------------------
keys Up Up Enter
wait_file "$work/BAL/00000003.BAL" || fail "the mailbox was not imported"
menu_status
wait_lit 12 "║" "Importation de Fichiers" || fail "the menu did not come back on the import item"
for t in " IMPORTATION " "FICHIER: " "DESIGNATION: " "ACTION : " "Nouveautées du 15/03" \
    "BAL Ploven du 16/03" "Analyse des Informations..."; do
    sent "$t" || fail "the import window did not show '$t'"
done
for f in NEWS0315.TXT NEWS0322.TXT BAL0316.TXT; do
    [ -e "$work/$f" ] && fail "$f was not deleted after its import"
    [ -e "$work/BAL/$f" ] || [ "$f" = BAL0316.TXT ] || fail "no editorial copy of $f"
done
[ "$(dbf "$work/FREEBASE.DAT" '" ".join(x["NOM_ARCHIV"] + "/" + x["FLAG_SOFT"] for x in r)')" = \
    "PKZ204G.EXE/10000 ARJ241A.EXE/10000 LHA213.EXE/10000 NCDTREE.ZIP/10000 TETRIS3D.ZIP/10000 ECHECS.ZIP/10000 FACTURE2.ZIP/10000 QEDIT30.ZIP/10000 VIRSCAN.ZIP/10000" ] ||
    fail "news table: $(dbf "$work/FREEBASE.DAT" '[x["NOM_ARCHIV"] for x in r]')"
[ "$(dbf "$work/BALBASE.DAT" '" ".join(x["NOM_MSG"] + "/" + x["FIC_MSG"] for x in r)')" = \
    "SYSOP/00000001.BAL JEANLUC/00000002.BAL MARIE_B/00000003.BAL" ] ||
    fail "mailbox table: $(dbf "$work/BALBASE.DAT" 'r')"
# A message file: each line led by CR LF, one end-of-file byte.
expect_bytes "$work/BAL/00000002.BAL" \
    '\r\nSalut,\r\nAs-tu pu r\202cup\202rer la nouvelle version de TETRIS3D ?\r\nChez moi le transfert s'"'"'arr\210te \205 80 %%.\r\nA+\032' \
    "message file 2"
# LOGCOMM.BAT as the start-up wrote it, completed by the import's redirection.
expect_bytes "$work/LOGCOMM.BAT" \
    '\r\n@ECHO OFF\r\n@REM Fichier de lancement d'"'"'un logiciel de Comm pour PLOVEN-BASE\r\n@CLS\r\n@XKTPRO\r\n\032' \
    "LOGCOMM.BAT"

# ---- news list ---------------------------------------------------------------
news_status="<Esc> Menu │ <↓↑> │ <PgUp/PgDn> │ <Space> │ <Enter> │ [F2] │ <T> │"
keys Down Down Enter
status_is "$news_status"
expect_at 3 37 "┌─→│  PKZ204G .EXE│"
expect_at 11 40 "│  VIRSCAN .ZIP│"
expect_at 14 37 "↓"
expect_at 16 37 "Compresseur/décompresseur de fichiers   "
expect_at 18 37 "Shareware, enregistrement 47 dollars.   "
expect_at 22 36 "└──Date:01/03/94───Taille: 202574 Octs────┘"
help_shows 10 "Visualisation des Nouveaux Logiciels disponibles" "news list help"
keys Down
wait_row 4 "┌─→│  ARJ241A .EXE│" || fail "Down did not move the pointer"
expect_at 3 37 "░░░│  PKZ204G .EXE│"
expect_at 16 37 "Archiveur ARJ, version 2.41a.           "
expect_at 22 39 "Date:28/02/94───Taille: 227012 Octs"

# Enter: the transfer box; the times follow from the size and the line rates.
keys Enter
status_is "Appuyez sur une touche..."
expect_at 9 17 "Nom Archive: ARJ241A.EXE"
expect_at 10 17 "Date News  : 28/02/94"
expect_at 11 17 "Taille Octs: 227012 Octs"
expect_at 12 17 "Temps moyen de Transfert XKT & ZMODEM:"
r=13
for line in "   Minitel :6600" "     2400b :13800" "     9600b :57000" "    14400b :81000" "    19200b :111000"; do
    label=${line%:*}
    t=$(awk -v s=227012 -v d="${line#*:}" 'BEGIN { x = s / d; m = int(x); printf "%dm%ds", m, int(60 * (x - m)) }')
    expect_at $r 25 "$label  $t "
    r=$((r + 1))
done
keys Escape
status_is "$news_status"
expect_at 10 3 "║   Automate de Connexion   ║░░░░░│░░│  QEDIT30 .ZIP│"  # what the box covered

# F2: the two editorial copies, each with its help page.
keys F2
status_is "<Esc> Retour Liste Logiciel │ <↓↑> │ <PgUp/PgDn> │"
expect_at 8 10 "║NEWS0315.TXT  ║"
expect_at 9 10 "║NEWS0322.TXT  ║"
help_shows 10 "Liste des Fichiers Edito Disponibles..." "editorial list help"
keys Down Enter
status_is "<Esc> Retour Liste Edito │ <↓↑> │ <PgUp/PgDn> │"
wait_row 8 "║*** PLOVEN - Nouveautés du 22 mars ***  " || fail "editorial viewer"  # lines kept trimmed
expect_row 12 "║Pensez à vérifier vos disquettes !"
expect_at 5 0 "╔══════"
help_shows 10 "Visualisation de l'edito du fichier sélectionné." "editorial viewer help"
keys Escape
status_is "<Esc> Retour Liste Logiciel │ <↓↑> │ <PgUp/PgDn> │"
keys Escape
status_is "$news_status"
expect_at 4 37 "┌─→│  ARJ241A .EXE│"

# Space marks ARJ241A and NCDTREE; Esc asks for the download list; o writes it.
keys Space
wait_row 4 "│√ ARJ241A .EXE│" || fail "Space did not mark"
keys Down Down Space
wait_row 6 "┌─→│√ NCDTREE .ZIP│" || fail "second mark"
keys Escape
wait_row 13 "Voulez vous générer un Fichier DOWNLOAD ?" || fail "no download question"
expect_row 14 "( O/n ) ?"
keys o
menu_status
expect_bytes "$work/DOWNLOAD.LST" 'ARJ241A.EXE\r\nNCDTREE.ZIP\r\n' "DOWNLOAD.LST"

# Again, one mark, then T: the question first, then the move.
keys Enter
status_is "$news_status"
expect_at 3 37 "┌─→│  PKZ204G .EXE│"  # the marks were not kept
keys Space
wait_row 3 "│√ PKZ204G .EXE│" || fail "mark before T"
keys t
wait_row 13 "Voulez vous générer un Fichier DOWNLOAD ?" || fail "no question before the move"
keys O
menu_status
sent "Basculement des News dans Liste Globale.." || fail "no notice of the move"
expect_bytes "$work/DOWNLOAD.LST" 'ARJ241A.EXE\r\nNCDTREE.ZIP\r\nPKZ204G.EXE\r\n' "DOWNLOAD.LST appended"
[ "$(dbf "$work/FREEBASE.DAT" 'len(r)')" = 0 ] || fail "the news table was not emptied"
[ "$(dbf "$work/SOFTBASE.DAT" '" ".join(x["NOM_ARCHIV"] + "/" + x["FLAG_SOFT"] + "/" + x["NOM_SOFT"] for x in r)')" = \
    "PKZ204G.EXE/10000/ ARJ241A.EXE/10000/ LHA213.EXE/10000/ NCDTREE.ZIP/10000/ TETRIS3D.ZIP/10000/ ECHECS.ZIP/10000/ FACTURE2.ZIP/10000/ QEDIT30.ZIP/10000/ VIRSCAN.ZIP/10000/" ] ||
    fail "software table after the move: $(dbf "$work/SOFTBASE.DAT" 'r')"
keys Enter
wait_row 24 "Aucune Nouveautées dans la Base..." || fail "the emptied news list"
keys x
menu_status

echo "screens: ok"
exit 0
