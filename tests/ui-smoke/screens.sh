# The main window's screens in both languages and both themes, each kept as
# a picture in "$shots", with the checks screens.js reports. Sourced by run,
# whose `check`, `eval_page`, `field`, $bin, $here, $root and $shots it uses.

# One language and theme: the page names each screen on the clipboard and
# holds it still while the picture is taken.
screens_variant() {  # lang, theme -> the page's report line in "$root/screens.out"
    sed -e "s/@LANG@/$1/" -e "s/@THEME@/$2/" "$here/look.js" >"$root/look.js"
    eval_page "$root/look.js" >/dev/null
    : >"$root/screens.out"
    "$bin/tulmo-ui" --test-eval "$here/screens.js" >"$root/screens.out" 2>>"$root/ui.log" &
    local ui=$! last="" name win
    for _ in $(seq 1200); do
        name=$(timeout 2 xclip -o -selection clipboard 2>/dev/null || true)
        if [ "$name" != "$last" ] && [ "${name#tulmo-shot:}" != "$name" ]; then
            last=$name
            name=${name#tulmo-shot:}
            [ "$name" == "end" ] && break
            win=$(xdotool search --onlyvisible --name '^Tulmo$' 2>/dev/null | head -n 1 || true)
            import -window "${win:-root}" "$shots/screen-$name-$1-$2-webkit.png" 2>>"$root/ui.log" || true
        fi
        [ -s "$root/screens.out" ] && break
        sleep 0.1
    done
    wait "$ui" || true
}

screens_check() {
    local lang theme out
    for lang in tr en; do
        for theme in light dark; do
            screens_variant "$lang" "$theme"
            out=$(tail -n 1 "$root/screens.out")
            check "screens walked ($lang, $theme)" 'null' "$(field "$out" 'v.get("error")')"
            check "no horizontal scroll bar ($lang, $theme)" '{}' \
                "$(field "$out" '{k: s["hscroll"] for k, s in v.items() if isinstance(s, dict) and s["hscroll"]}')"
            check "header not cut ($lang, $theme)" '{}' \
                "$(field "$out" '{k: s["clipped"] for k, s in v.items() if isinstance(s, dict) and s["clipped"]}')"
            check "no panel button under a notice ($lang, $theme)" '{}' \
                "$(field "$out" '{k: s["covered"] for k, s in v.items() if isinstance(s, dict) and s["covered"]}')"
            check "the settings panel keeps its box on every page ($lang, $theme)" '1' \
                "$(field "$out" 'len({tuple(s["panel"]) for k, s in v.items() if k.startswith("settings-")})')"
            check "EQ sliders drawn as high as their box ($lang, $theme)" '[5, true]' \
                "$(field "$out" '[len(v.get("voice-eq", {}).get("eq", [])), all(0.85 * b["box"] <= b["drawn"] <= 1.1 * b["box"] and b["wide"] <= b["slot"] + 2 for b in v.get("voice-eq", {}).get("eq", []))]')"
            check "pictures kept ($lang, $theme)" 'yes' \
                "$( [ -s "$shots/screen-voice-eq-$lang-$theme-webkit.png" ] && echo yes || echo no)"
        done
    done
}
