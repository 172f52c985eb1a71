#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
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
# Under xterm's entry, as many users of tmux set it: the program asks the
# terminal's name, tmux answers its own, and the lists' box lines come
# through the line-drawing set, repeated (lib.bash, as_drawn).
start_shell "TERM=xterm-256color PLOVBASE_PRINTER='$work/IMPRIMANTE.OUT'"
start_program

# F1 on the screen at hand: the help window's first row, then any key.
help_shows() {  # help_shows <row> <text> [what]
    keys F1
    wait_row "$1" "$2" || fail "${3:-help}: row $1 should read '$2'"
    expect_row 24 "Appuyer sur une touche pour quitter l'aide..."
    keys x
    wait_gone "$2" || fail "${3:-help}: the help window did not close"
}

# ---- desktop: the two help keys -------------------------------------------
wait_menu
help_shows 10 "Le menu général vous permet l'accés aux divers" "menu help"
keys F2
wait_row 7 "LISTE DES NOUVEAUTEES     : Affiche la Liste des nouveaux" || fail "F2 in the menu"
expect_row 20 "et BALxxxx.TXT récupérés du serveur"
keys x
wait_gone "LISTE DES NOUVEAUTEES" || fail "the menu description did not close"

# ---- import: Up twice wraps round to item 7 ---------------------------------
keys Up Up Enter
wait_file "$work/BAL/00000003.BAL" || fail "the mailbox was not imported"
wait_menu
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
# An editorial copy: the lines that are not entries or descriptions,
# trimmed, a run of blank lines as one empty line.
expect_bytes "$work/BAL/NEWS0322.TXT" \
    '\r\n\r\n*** PLOVEN - Nouveaut\202s du 22 mars ***\r\n\r\nUne semaine calme, mais deux bons programmes :\r\n\r\nPensez \205 v\202rifier vos disquettes !\032' \
    "editorial copy of NEWS0322.TXT"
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
wait_menu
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
wait_menu
sent "Basculement des News dans Liste Globale.." || fail "no notice of the move"
expect_bytes "$work/DOWNLOAD.LST" 'ARJ241A.EXE\r\nNCDTREE.ZIP\r\nPKZ204G.EXE\r\n' "DOWNLOAD.LST appended"
[ "$(dbf "$work/FREEBASE.DAT" 'len(r)')" = 0 ] || fail "the news table was not emptied"
[ "$(dbf "$work/SOFTBASE.DAT" '" ".join(x["NOM_ARCHIV"] + "/" + x["FLAG_SOFT"] + "/" + x["NOM_SOFT"] for x in r)')" = \
    "PKZ204G.EXE/10000/ ARJ241A.EXE/10000/ LHA213.EXE/10000/ NCDTREE.ZIP/10000/ TETRIS3D.ZIP/10000/ ECHECS.ZIP/10000/ FACTURE2.ZIP/10000/ QEDIT30.ZIP/10000/ VIRSCAN.ZIP/10000/" ] ||
    fail "software table after the move: $(dbf "$work/SOFTBASE.DAT" 'r')"
keys Enter
wait_row 24 "Aucune Nouveautées dans la Base..." || fail "the emptied news list"
keys x
wait_menu

# ---- software list ----------------------------------------------------------
soft_status="<Esc> Menu │ <Enter> │ <Space> │ <Del> │ <T/A/L> │ [F2] │"
# The row of a record from column 3: type, name, version, archive, size; the
# flag columns are checked apart.
pad() {  # pad <width> <text> [right]: by characters (printf counts bytes)
    local t=$2
    while ((${#t} < $1)); do if [ -n "${3:-}" ]; then t=" $t"; else t+=" "; fi; done
    printf '%s' "$t"
}
soft_row() {
    printf ' %s   %s  %s  %s %s  ' "$(pad 15 "$1")" "$(pad 15 "$2")" "$(pad 5 "$3" r)" \
        "$(pad 12 "$4")" "$(pad 10 "$5" r)"
}
keys Down Enter
status_is "$soft_status"
expect_at 4 2 "┌ Type ───────────── Nom Logiciel ─── Ver ─ Archive ─────── Taille ─ T L M ┐"
# Those rows came as tmux's name answer has them: a line in the set, repeated.
sent $'\e(0q\e[' || fail "no run of box lines through the line-drawing set"
expect_at 5 3 "$(soft_row "" "" "" ARJ241A.EXE 227012)√     │"
expect_at 13 3 "$(soft_row "" "" "" VIRSCAN.ZIP 143360)√     │"
expect_at 14 2 "│          "
lit 5 "│" "ARJ241A" || fail "the list does not open on the first archive"
lit 6 "│" "ECHECS" && fail "two rows highlighted"
# Its help has two sheets.
keys F1
wait_row 10 "  TYPE        : Type ou Classement du Logiciels" || fail "software list help, first sheet"
expect_row 24 "Appuyez sur une touche pour suite..."
keys x
wait_row 10 "  <Enter>      INFORMATIONS SUR LE FICHIER" || fail "software list help, second sheet"
expect_row 24 "Appuyer sur une touche pour quitter l'aide..."
keys x
status_is "$soft_status"

# Enter: the form of ECHECS.ZIP; F1 there opens an empty help window.
form_status="<Esc> Quitter │ [F10] Enregistrement │ <↓↑> │"
keys Down
wait_lit 6 "│" "ECHECS" || fail "Down in the software list"
keys Enter
status_is "$form_status"
expect_row 3 "Nom Logiciel:                  Vers: 00.00"
expect_row 6 "Nom d'Archive: ECHECS.ZIP"
expect_row 7 "Date: 04/03/94   &  Taille:      158208 Octs"
expect_row 9 "Disponible:  PLOVEN O    Logitheque N"
expect_row 12 "Jeu d'échecs, 12 niveaux de force."
keys F1
wait_row 24 "Appuyer sur une touche pour quitter l'aide..." || fail "no help window over the form"
expect_at 10 12 "█                                                       █"
keys x
status_is "$form_status"
type_text "Échecs Pro"  # typed UTF-8 is stored as CP437
keys Down
type_text "0312"
keys Down
type_text "réflexion"
expect_row 4 "Type Logiciel: réflexion"
keys F10
status_is "$soft_status"
# The type is upper-cased, a to z only.
expect_at 6 3 "$(soft_row RéFLEXION "Échecs Pro" " 3.12" ECHECS.ZIP 158208)√     │"
# A second record: VIRSCAN.ZIP, seven rows down, typed ANTIVIRUS.
keys Down Down Down Down Down Down Down
wait_lit 13 "│" "VIRSCAN" || fail "Down to VIRSCAN"
keys Enter
status_is "$form_status"
type_text "Virscan"
keys Down Down
type_text "antivirus"
keys F10
expect_at 13 3 "$(soft_row ANTIVIRUS Virscan "" VIRSCAN.ZIP 143360)√     │"

# The three orders; the current record stays current in each.
keys T
wait_row 13 "RéFLEXION" || fail "T: type order"
expect_at 12 4 "ANTIVIRUS"
expect_at 5 46 "PKZ204G.EXE "  # blank types in record order
expect_at 11 46 "QEDIT30.ZIP "
wait_lit 12 "│" "ANTIVIRUS" || fail "T: the current record changed"
keys l
wait_row 12 "Virscan" || fail "L: software name order"
expect_at 13 22 "Échecs Pro"  # É is 144, after the letters
wait_lit 12 "│" "ANTIVIRUS" || fail "L: the current record changed"
# F2 searches the current order, case-blind, blanks trimmed.
keys F2
wait_row 9 "Recherche Nom Logiciel :" || fail "search prompt in name order"
type_text "  Éch"
keys Enter
wait_lit 13 "│" "RéFLEXION" || fail "search by software name"
status_is "$soft_status"
keys A
wait_row 5 "ARJ241A.EXE" || fail "A: archive order"
wait_lit 6 "│" "RéFLEXION" || fail "A: the current record changed"
keys F2
wait_row 9 "║ Recherche Nom Archive  :" || fail "search prompt in archive order"
type_text "tet"
keys Enter
wait_lit 12 "│" "TETRIS3D" || fail "search by archive name"

# Space marks QEDIT30; Del removes TETRIS3D; Esc packs, then asks.
keys Up Space
wait_row 11 "$(soft_row "" "" "" QEDIT30.ZIP 86016)√   √ │" || fail "Space did not mark QEDIT30"
keys Down
wait_lit 12 "│" "TETRIS3D" || fail "back to TETRIS3D"
keys DC
wait_row 12 "VIRSCAN.ZIP" || fail "Del did not remove the row"
expect_at 13 2 "│          "
keys Escape
wait_row 12 "1 Fichiers ont été Marqués." || fail "no download question in the software list"
expect_row 13 "Voulez vous générer un Fichier DOWNLOAD ?"
sent "Filtrage des logiciels Effacés..." || fail "no notice of the pack"
keys o
wait_menu
expect_bytes "$work/DOWNLOAD.LST" 'ARJ241A.EXE\r\nNCDTREE.ZIP\r\nPKZ204G.EXE\r\nQEDIT30.ZIP\r\n' "DOWNLOAD.LST from the software list"
got=$(dbf "$work/SOFTBASE.DAT" '"|".join("%s/%s/%s/%s/%s" % (x["NOM_ARCHIV"], x["NOM_SOFT"], x["TYPE_SOFT"], x["VER_SOFT"], x["FLAG_SOFT"]) for x in r)')
[ "$got" = "PKZ204G.EXE///None/10000|ARJ241A.EXE///None/10000|LHA213.EXE///None/10000|NCDTREE.ZIP///None/10000|ECHECS.ZIP/Échecs Pro/RéFLEXION/312/10000|FACTURE2.ZIP///None/10000|QEDIT30.ZIP///None/10000|VIRSCAN.ZIP/Virscan/ANTIVIRUS/0/10000" ] ||
    fail "software table after the list: $got"

# ---- mailbox ----------------------------------------------------------------
bal_status="<Esc> Quitter │ <↓↑> │ <PgUp/PgDn> │ <Enter> │ <Del> │ <D/P> │"
viewer_status="<Esc> Quitter │ <↓↑> │ <PgUp/PgDn> │ <+/-> │ <Del> │ [F2] │"
keys Down Down Enter
status_is "$bal_status"
expect_at 5 41 "┌Lu── Pseudo ─── Date/Heure ──┐"
expect_at 6 41 "│   SYSOP      14/03/94 09:12 │"
expect_at 7 41 "│   JEANLUC    15/03/94 18:47 │"
expect_at 8 41 "│   MARIE_B    16/03/94 21:05 │"
expect_at 20 42 "      3 Messages en BAL       "
help_shows 10 "Liste des Messages BAL de la Base PLOVEN." "mailbox help"
keys p
wait_row 6 "│   JEANLUC    15/03/94 18:47 │" || fail "P: pseudonym order"
expect_at 8 41 "│   SYSOP "
wait_lit 8 "│" "SYSOP" || fail "P: the current message changed"
keys d
wait_row 6 "│   SYSOP      14/03/94 09:12 │" || fail "D: date order"
wait_lit 6 "│" "SYSOP" || fail "D: the current message changed"

# Enter: the viewer; + and - move through the list's order.
keys Enter
status_is "$viewer_status"
expect_at 4 37 "Msg de SYSOP      le 14/03/94 à 09:12"
expect_at 5 37 "Msg lu 0 fois     (7 Lignes)"
expect_at 6 35 "║────────────────────────────────────────║"
expect_at 8 36 "Bienvenue sur PLOVEN !"
help_shows 10 "Visualisation des Messages BAL de la Base PLOVEN." "message viewer help"
keys +
wait_row 4 "Msg de JEANLUC    le 15/03/94 à 18:47" || fail "+ did not show the next message"
expect_at 5 37 "Msg lu 0 fois     (5 Lignes)"
expect_at 8 36 "Salut,"
keys -
wait_row 4 "Msg de SYSOP      le 14/03/94 à 09:12" || fail "- did not show the previous message"
expect_at 5 37 "Msg lu 1 fois     (7 Lignes)"
# F2 prints to the file named by PLOVBASE_PRINTER.
keys F2
wait_file "$work/IMPRIMANTE.OUT" || fail "nothing printed"
status_is "$viewer_status"
eq=$(printf '=%.0s' {1..40})
dash=$(printf -- '-%.0s' {1..40})
expect_bytes "$work/IMPRIMANTE.OUT" \
    "\r\n\r\n$eq\r\n Message de: SYSOP     \r\n En Date du 14/03/94 a 09:12\r\n$dash\r\n\r\nBienvenue sur PLOVEN !\r\n\r\nVotre abonnement est maintenant actif. N'h\202sitez pas \205 consulter\r\nla rubrique AIDE si vous avez la moindre question.\r\n\r\nLe Sysop\r\n$eq\r\n" \
    "printout"
keys Escape
wait_menu
# Back in: both messages read, the third one deleted with its file.
keys Enter
status_is "$bal_status"
expect_at 6 41 "│ √ SYSOP      14/03/94 09:12 │"
expect_at 7 41 "│ √ JEANLUC    15/03/94 18:47 │"
expect_at 8 41 "│   MARIE_B    16/03/94 21:05 │"
keys Down Down
wait_lit 8 "│" "MARIE_B" || fail "Down in the mailbox"
keys DC
wait_row 20 "      2 Messages en BAL       " || fail "the count after Del"
expect_at 8 41 "│                             │"
[ -e "$work/BAL/00000003.BAL" ] && fail "the deleted message's file stayed"
[ -e "$work/BAL/00000001.BAL" ] && [ -e "$work/BAL/00000002.BAL" ] || fail "another message's file went"
keys Escape
wait_menu
got=$(dbf "$work/BALBASE.DAT" '" ".join("%s/%s" % (x["NOM_MSG"], x["FLAGBAL"]) for x in r)')
[ "$got" = "SYSOP/2 JEANLUC/1" ] || fail "mailbox table after the visits: $got"

# ---- the communication program: our own LOGCOMM.BAT -------------------------
printf '@ECHO OFF\r\nREM lancement de test\r\nCLS\r\necho lance > LANCE.OK\r\n\032' >"$work/LOGCOMM.BAT"
keys Down Down
wait_lit 11 "║" "Lancement logiciel Comm." || fail "Down to the launch item"
keys Enter
wait_file "$work/LANCE.OK" || fail "LOGCOMM.BAT did not run"
[ "$(cat "$work/LANCE.OK")" = lance ] || fail "the batch line ran wrong: $(od -c "$work/LANCE.OK")"
wait_menu
expect_row 0 "P L O V E N - B A S E"
wait_lit 4 "║" "Liste des nouveautées" || fail "after the launch the menu starts on item 1"

# ---- quit: Esc, Enter, a key; the launch leaves a cleared screen ------------
keys Escape
wait_lit 14 "║" "Quitter PLOVEN-BASE" || fail "Esc did not go to the quit item"
keys Enter
wait_for "Appuyez sur une touche..." || fail "no exit screen"
keys x
wait_for "STATUT=0" || fail "the program did not end with status 0"
expect_row 0 "STATUT=0"
screen | grep -qF "P L O V E N" && fail "the desktop stayed"
screen | grep -qF "Appuyez sur une touche" && fail "the exit screen stayed"

echo "screens: ok"
exit 0
