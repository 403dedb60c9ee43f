-- The look shared by the interface scripts: fonts, colours and a plain flat button.

fontRegular = "fonts/DejaVuSans.ttf"
fontBold = "fonts/DejaVuSans-Bold.ttf"

-- A flat button of w x h units centred on the cursor, with its label on top. Returns true in the frame
-- the click completes (pressed and released over it).
function flatButton(label, w, h)
	w = w or 420
	h = h or 72
	UiPush()
		UiAlign("center middle")
		if UiIsMouseInRect(w, h) then
			UiColor(0.28, 0.32, 0.40, 0.95)
		else
			UiColor(0.15, 0.17, 0.21, 0.90)
		end
		UiRect(w, h)
		-- No box image: the borders alone give the blank button the rectangle's size.
		UiButtonImageBox("", w / 2, h / 2)
		local clicked = UiBlankButton(0, 0)
		UiFont(fontRegular, 36)
		UiColor(0.95, 0.95, 0.95)
		UiText(label)
	UiPop()
	return clicked
end

-- The backdrop every full-screen interface starts with.
function backdrop()
	UiPush()
		UiColor(0.07, 0.08, 0.10)
		UiRect(UiWidth(), UiHeight())
		-- A thin line in the title's colour along the top edge.
		UiColor(0.95, 0.72, 0.30)
		UiRect(UiWidth(), 6)
	UiPop()
end
