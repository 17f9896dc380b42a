"""HTML character entity references.

html5 maps every HTML5 named character reference to its text; the name
includes its semicolon ('gt;'), and the legacy names that HTML5 also
accepts without one appear in both forms ('gt' and 'gt;').
name2codepoint and codepoint2name map the HTML 4.01 entity names to code
points and back; entitydefs maps those names to their characters.
"""

__all__ = ['html5', 'name2codepoint', 'codepoint2name', 'entitydefs']


# The HTML 4.01 entities, as "name codepoint" pairs.
_HTML4 = """
quot 22 amp 26 lt 3C gt 3E
nbsp A0 iexcl A1 cent A2 pound A3 curren A4 yen A5 brvbar A6 sect A7 uml A8
copy A9 ordf AA laquo AB not AC shy AD reg AE macr AF deg B0 plusmn B1
sup2 B2 sup3 B3 acute B4 micro B5 para B6 middot B7 cedil B8 sup1 B9
ordm BA raquo BB frac14 BC frac12 BD frac34 BE iquest BF
Agrave C0 Aacute C1 Acirc C2 Atilde C3 Auml C4 Aring C5 AElig C6 Ccedil C7
Egrave C8 Eacute C9 Ecirc CA Euml CB Igrave CC Iacute CD Icirc CE Iuml CF
ETH D0 Ntilde D1 Ograve D2 Oacute D3 Ocirc D4 Otilde D5 Ouml D6 times D7
Oslash D8 Ugrave D9 Uacute DA Ucirc DB Uuml DC Yacute DD THORN DE szlig DF
agrave E0 aacute E1 acirc E2 atilde E3 auml E4 aring E5 aelig E6 ccedil E7
egrave E8 eacute E9 ecirc EA euml EB igrave EC iacute ED icirc EE iuml EF
eth F0 ntilde F1 ograve F2 oacute F3 ocirc F4 otilde F5 ouml F6 divide F7
oslash F8 ugrave F9 uacute FA ucirc FB uuml FC yacute FD thorn FE yuml FF
OElig 152 oelig 153 Scaron 160 scaron 161 Yuml 178 fnof 192 circ 2C6 tilde 2DC
Alpha 391 Beta 392 Gamma 393 Delta 394 Epsilon 395 Zeta 396 Eta 397 Theta 398
Iota 399 Kappa 39A Lambda 39B Mu 39C Nu 39D Xi 39E Omicron 39F Pi 3A0 Rho 3A1
Sigma 3A3 Tau 3A4 Upsilon 3A5 Phi 3A6 Chi 3A7 Psi 3A8 Omega 3A9
alpha 3B1 beta 3B2 gamma 3B3 delta 3B4 epsilon 3B5 zeta 3B6 eta 3B7 theta 3B8
iota 3B9 kappa 3BA lambda 3BB mu 3BC nu 3BD xi 3BE omicron 3BF pi 3C0 rho 3C1
sigmaf 3C2 sigma 3C3 tau 3C4 upsilon 3C5 phi 3C6 chi 3C7 psi 3C8 omega 3C9
thetasym 3D1 upsih 3D2 piv 3D6
ensp 2002 emsp 2003 thinsp 2009 zwnj 200C zwj 200D lrm 200E rlm 200F
ndash 2013 mdash 2014 lsquo 2018 rsquo 2019 sbquo 201A ldquo 201C rdquo 201D
bdquo 201E dagger 2020 Dagger 2021 bull 2022 hellip 2026 permil 2030
prime 2032 Prime 2033 lsaquo 2039 rsaquo 203A oline 203E frasl 2044 euro 20AC
image 2111 weierp 2118 real 211C trade 2122 alefsym 2135
larr 2190 uarr 2191 rarr 2192 darr 2193 harr 2194 crarr 21B5
lArr 21D0 uArr 21D1 rArr 21D2 dArr 21D3 hArr 21D4
forall 2200 part 2202 exist 2203 empty 2205 nabla 2207 isin 2208 notin 2209
ni 220B prod 220F sum 2211 minus 2212 lowast 2217 radic 221A prop 221D
infin 221E ang 2220 and 2227 or 2228 cap 2229 cup 222A int 222B there4 2234
sim 223C cong 2245 asymp 2248 ne 2260 equiv 2261 le 2264 ge 2265 sub 2282
sup 2283 nsub 2284 sube 2286 supe 2287 oplus 2295 otimes 2297 perp 22A5
sdot 22C5 lceil 2308 rceil 2309 lfloor 230A rfloor 230B lang 2329 rang 232A
loz 25CA spades 2660 clubs 2663 hearts 2665 diams 2666
"""

# The names HTML5 also recognises without their semicolon.
_LEGACY = """
AElig AMP Aacute Acirc Agrave Aring Atilde Auml COPY Ccedil ETH Eacute Ecirc
Egrave Euml GT Iacute Icirc Igrave Iuml LT Ntilde Oacute Ocirc Ograve Oslash
Otilde Ouml QUOT REG THORN Uacute Ucirc Ugrave Uuml Yacute aacute acirc acute
aelig agrave amp aring atilde auml brvbar ccedil cedil cent copy curren deg
divide eacute ecirc egrave eth euml frac12 frac14 frac34 gt iacute icirc
iexcl igrave iquest iuml laquo lt macr micro middot nbsp not ntilde oacute
ocirc ograve ordf ordm oslash otilde ouml para plusmn pound quot raquo reg
sect shy sup1 sup2 sup3 szlig thorn times uacute ucirc ugrave uml uuml yacute
yen yuml
"""

# HTML5 names beyond the HTML 4.01 ones (which all remain, except that lang
# and rang name the mathematical angle brackets): one line per text, its code
# points in hex joined by '+', then its names.
_HTML5 = """
9 Tab
A NewLine
21 excl
22 QUOT
23 num
24 dollar
25 percnt
26 AMP
27 apos
28 lpar
29 rpar
2A ast midast
2B plus
2C comma
2E period
2F sol
3A colon
3B semi
3C LT
3C+20D2 nvlt
3D equals
3D+20E5 bne
3E GT
3E+20D2 nvgt
3F quest
40 commat
5B lsqb lbrack
5C bsol
5D rsqb rbrack
5E Hat
5F lowbar UnderBar
60 grave DiacriticalGrave
66+6A fjlig
7B lcub lbrace
7C verbar vert VerticalLine
7D rcub rbrace
A0 NonBreakingSpace
A8 Dot die DoubleDot
A9 COPY
AE circledR REG
AF strns
B1 pm PlusMinus
B4 DiacriticalAcute
B7 centerdot CenterDot
B8 Cedilla
BD half
C5 angst
F7 div
100 Amacr
101 amacr
102 Abreve
103 abreve
104 Aogon
105 aogon
106 Cacute
107 cacute
108 Ccirc
109 ccirc
10A Cdot
10B cdot
10C Ccaron
10D ccaron
10E Dcaron
10F dcaron
110 Dstrok
111 dstrok
112 Emacr
113 emacr
116 Edot
117 edot
118 Eogon
119 eogon
11A Ecaron
11B ecaron
11C Gcirc
11D gcirc
11E Gbreve
11F gbreve
120 Gdot
121 gdot
122 Gcedil
124 Hcirc
125 hcirc
126 Hstrok
127 hstrok
128 Itilde
129 itilde
12A Imacr
12B imacr
12E Iogon
12F iogon
130 Idot
131 imath inodot
132 IJlig
133 ijlig
134 Jcirc
135 jcirc
136 Kcedil
137 kcedil
138 kgreen
139 Lacute
13A lacute
13B Lcedil
13C lcedil
13D Lcaron
13E lcaron
13F Lmidot
140 lmidot
141 Lstrok
142 lstrok
143 Nacute
144 nacute
145 Ncedil
146 ncedil
147 Ncaron
148 ncaron
149 napos
14A ENG
14B eng
14C Omacr
14D omacr
150 Odblac
151 odblac
154 Racute
155 racute
156 Rcedil
157 rcedil
158 Rcaron
159 rcaron
15A Sacute
15B sacute
15C Scirc
15D scirc
15E Scedil
15F scedil
162 Tcedil
163 tcedil
164 Tcaron
165 tcaron
166 Tstrok
167 tstrok
168 Utilde
169 utilde
16A Umacr
16B umacr
16C Ubreve
16D ubreve
16E Uring
16F uring
170 Udblac
171 udblac
172 Uogon
173 uogon
174 Wcirc
175 wcirc
176 Ycirc
177 ycirc
179 Zacute
17A zacute
17B Zdot
17C zdot
17D Zcaron
17E zcaron
1B5 imped
1F5 gacute
237 jmath
2C7 caron Hacek
2D8 breve Breve
2D9 dot DiacriticalDot
2DA ring
2DB ogon
2DC DiacriticalTilde
2DD dblac DiacriticalDoubleAcute
311 DownBreve
3A9 ohm
3C2 sigmav varsigma
3C5 upsi
3B5 epsi
3D1 thetav vartheta
3D2 Upsi
3D5 phiv straightphi varphi
3D6 varpi
3DC Gammad
3DD gammad digamma
3F0 kappav varkappa
3F1 rhov varrho
3F5 epsiv straightepsilon varepsilon
3F6 bepsi backepsilon
2004 emsp13
2005 emsp14
2007 numsp
2008 puncsp
2009 ThinSpace
200A hairsp VeryThinSpace
200B ZeroWidthSpace NegativeVeryThinSpace NegativeThinSpace NegativeMediumSpace NegativeThickSpace
2010 hyphen dash
2015 horbar
2016 Verbar Vert
2018 OpenCurlyQuote
2019 rsquor CloseCurlyQuote
201A lsquor
201C OpenCurlyDoubleQuote
201D rdquor CloseCurlyDoubleQuote
201E ldquor
2021 ddagger
2022 bullet
2025 nldr
2026 mldr
2031 pertenk
2034 tprime
2035 bprime backprime
203E OverBar
2041 caret
2043 hybull
204F bsemi
2057 qprime
205F MediumSpace
205F+200A ThickSpace
2060 NoBreak
2061 af ApplyFunction
2062 it InvisibleTimes
2063 ic InvisibleComma
20DB tdot TripleDot
20DC DotDot
2102 Copf complexes
2105 incare
210A gscr
210B hamilt HilbertSpace Hscr
210C Hfr Poincareplane
210D quaternions Hopf
210E planckh
210F planck hbar plankv hslash
2110 Iscr imagline
2111 Im imagpart Ifr
2112 Lscr lagran Laplacetrf
2113 ell
2115 Nopf naturals
2116 numero
2117 copysr
2118 wp
2119 Popf primes
211A rationals Qopf
211B Rscr realine
211C Re realpart Rfr
211D reals Ropf
211E rx
2122 TRADE
2124 integers Zopf
2127 mho
2128 Zfr zeetrf
2129 iiota
212C bernou Bernoullis Bscr
212D Cfr Cayleys
212F escr
2130 Escr expectation
2131 Fscr Fouriertrf
2133 phmmat Mellintrf Mscr
2134 order orderof oscr
2135 aleph
2136 beth
2137 gimel
2138 daleth
2145 DD CapitalDifferentialD
2146 dd DifferentialD
2147 ee ExponentialE exponentiale
2148 ii ImaginaryI
2153 frac13
2154 frac23
2155 frac15
2156 frac25
2157 frac35
2158 frac45
2159 frac16
215A frac56
215B frac18
215C frac38
215D frac58
215E frac78
2190 leftarrow LeftArrow slarr ShortLeftArrow
2191 uparrow UpArrow ShortUpArrow
2192 rightarrow RightArrow srarr ShortRightArrow
2193 downarrow DownArrow ShortDownArrow
2194 leftrightarrow LeftRightArrow
2195 varr updownarrow UpDownArrow
2196 nwarr UpperLeftArrow nwarrow
2197 nearr UpperRightArrow nearrow
2198 searr searrow LowerRightArrow
2199 swarr swarrow LowerLeftArrow
219A nlarr nleftarrow
219B nrarr nrightarrow
219D rarrw rightsquigarrow
219D+338 nrarrw
219E Larr twoheadleftarrow
219F Uarr
21A0 Rarr twoheadrightarrow
21A1 Darr
21A2 larrtl leftarrowtail
21A3 rarrtl rightarrowtail
21A4 LeftTeeArrow mapstoleft
21A5 UpTeeArrow mapstoup
21A6 map RightTeeArrow mapsto
21A7 DownTeeArrow mapstodown
21A9 larrhk hookleftarrow
21AA rarrhk hookrightarrow
21AB larrlp looparrowleft
21AC rarrlp looparrowright
21AD harrw leftrightsquigarrow
21AE nharr nleftrightarrow
21B0 lsh Lsh
21B1 rsh Rsh
21B2 ldsh
21B3 rdsh
21B6 cularr curvearrowleft
21B7 curarr curvearrowright
21BA olarr circlearrowleft
21BB orarr circlearrowright
21BC lharu LeftVector leftharpoonup
21BD lhard leftharpoondown DownLeftVector
21BE uharr upharpoonright RightUpVector
21BF uharl upharpoonleft LeftUpVector
21C0 rharu RightVector rightharpoonup
21C1 rhard rightharpoondown DownRightVector
21C2 dharr RightDownVector downharpoonright
21C3 dharl LeftDownVector downharpoonleft
21C4 rlarr rightleftarrows RightArrowLeftArrow
21C5 udarr UpArrowDownArrow
21C6 lrarr leftrightarrows LeftArrowRightArrow
21C7 llarr leftleftarrows
21C8 uuarr upuparrows
21C9 rrarr rightrightarrows
21CA ddarr downdownarrows
21CB lrhar ReverseEquilibrium leftrightharpoons
21CC rlhar rightleftharpoons Equilibrium
21CD nlArr nLeftarrow
21CE nhArr nLeftrightarrow
21CF nrArr nRightarrow
21D0 Leftarrow DoubleLeftArrow
21D1 Uparrow DoubleUpArrow
21D2 Rightarrow Implies DoubleRightArrow
21D3 Downarrow DoubleDownArrow
21D4 Leftrightarrow DoubleLeftRightArrow iff
21D5 vArr Updownarrow DoubleUpDownArrow
21D6 nwArr
21D7 neArr
21D8 seArr
21D9 swArr
21DA lAarr Lleftarrow
21DB rAarr Rrightarrow
21DD zigrarr
21E4 larrb LeftArrowBar
21E5 rarrb RightArrowBar
21F5 duarr DownArrowUpArrow
21FD loarr
21FE roarr
21FF hoarr
2200 ForAll
2201 comp complement
2202 PartialD
2202+338 npart
2203 Exists
2204 nexist NotExists nexists
2205 emptyset emptyv varnothing
2207 Del
2208 isinv Element in
2209 NotElement notinva
220B niv ReverseElement SuchThat
220C notni notniva NotReverseElement
220F Product
2210 coprod Coproduct
2211 Sum
2213 mnplus mp MinusPlus
2214 plusdo dotplus
2216 setmn setminus Backslash ssetmn smallsetminus
2218 compfn SmallCircle
221A Sqrt
221D propto Proportional vprop varpropto
221F angrt
2220 angle
2220+20D2 nang
2221 angmsd measuredangle
2222 angsph
2223 mid VerticalBar smid shortmid
2224 nmid NotVerticalBar nsmid nshortmid
2225 par parallel DoubleVerticalBar spar shortparallel
2226 npar nparallel NotDoubleVerticalBar nspar nshortparallel
2227 wedge
2228 vee
2229+FE00 caps
222A+FE00 cups
222B Integral
222C Int
222D tint iiint
222E conint oint ContourIntegral
222F Conint DoubleContourIntegral
2230 Cconint
2231 cwint
2232 cwconint ClockwiseContourIntegral
2233 awconint CounterClockwiseContourIntegral
2234 therefore Therefore
2235 becaus because Because
2236 ratio
2237 Colon Proportion
2238 minusd dotminus
223A mDDot
223B homtht
223C Tilde thksim thicksim
223C+20D2 nvsim
223D bsim backsim
223D+331 race
223E ac mstpos
223E+333 acE
223F acd
2240 wreath VerticalTilde wr
2241 nsim NotTilde
2242 esim EqualTilde eqsim
2242+338 NotEqualTilde nesim
2243 sime TildeEqual simeq
2244 nsime nsimeq NotTildeEqual
2245 TildeFullEqual
2246 simne
2247 ncong NotTildeFullEqual
2248 ap TildeTilde approx thkap thickapprox
2249 nap NotTildeTilde napprox
224A ape approxeq
224B apid
224B+338 napid
224C bcong backcong
224D asympeq CupCap
224D+20D2 nvap
224E bump HumpDownHump Bumpeq
224E+338 NotHumpDownHump nbump
224F bumpe HumpEqual bumpeq
224F+338 NotHumpEqual nbumpe
2250 esdot DotEqual doteq
2250+338 nedot
2251 eDot doteqdot
2252 efDot fallingdotseq
2253 erDot risingdotseq
2254 colone coloneq Assign
2255 ecolon eqcolon
2256 ecir eqcirc
2257 cire circeq
2259 wedgeq
225A veeeq
225C trie triangleq
225F equest questeq
2260 NotEqual
2261 Congruent
2261+20E5 bnequiv
2262 nequiv NotCongruent
2264 leq
2264+20D2 nvle
2265 GreaterEqual geq
2265+20D2 nvge
2266 lE LessFullEqual leqq
2266+338 nlE nleqq
2267 gE GreaterFullEqual geqq
2267+338 ngE ngeqq NotGreaterFullEqual
2268 lnE lneqq
2268+FE00 lvertneqq lvnE
2269 gnE gneqq
2269+FE00 gvertneqq gvnE
226A Lt NestedLessLess ll
226A+338 nLtv NotLessLess
226A+20D2 nLt
226B Gt NestedGreaterGreater gg
226B+338 nGtv NotGreaterGreater
226B+20D2 nGt
226C twixt between
226D NotCupCap
226E nlt NotLess nless
226F ngt NotGreater ngtr
2270 nle NotLessEqual nleq
2271 nge NotGreaterEqual ngeq
2272 lsim LessTilde lesssim
2273 gsim gtrsim GreaterTilde
2274 nlsim NotLessTilde
2275 ngsim NotGreaterTilde
2276 lg lessgtr LessGreater
2277 gl gtrless GreaterLess
2278 ntlg NotLessGreater
2279 ntgl NotGreaterLess
227A pr Precedes prec
227B sc Succeeds succ
227C prcue PrecedesSlantEqual preccurlyeq
227D sccue SucceedsSlantEqual succcurlyeq
227E prsim precsim PrecedesTilde
227F scsim succsim SucceedsTilde
227F+338 NotSucceedsTilde
2280 npr nprec NotPrecedes
2281 nsc nsucc NotSucceeds
2282 subset
2282+20D2 nsubset vnsub NotSubset
2283 supset Superset
2283+20D2 nsupset vnsup NotSuperset
2285 nsup
2286 SubsetEqual subseteq
2287 supseteq SupersetEqual
2288 nsube nsubseteq NotSubsetEqual
2289 nsupe nsupseteq NotSupersetEqual
228A subne subsetneq
228A+FE00 vsubne varsubsetneq
228B supne supsetneq
228B+FE00 vsupne varsupsetneq
228D cupdot
228E uplus UnionPlus
228F sqsub SquareSubset sqsubset
228F+338 NotSquareSubset
2290 sqsup SquareSuperset sqsupset
2290+338 NotSquareSuperset
2291 sqsube SquareSubsetEqual sqsubseteq
2292 sqsupe SquareSupersetEqual sqsupseteq
2293 sqcap SquareIntersection
2293+FE00 sqcaps
2294 sqcup SquareUnion
2294+FE00 sqcups
2295 CirclePlus
2296 ominus CircleMinus
2297 CircleTimes
2298 osol
2299 odot CircleDot
229A ocir circledcirc
229B oast circledast
229D odash circleddash
229E plusb boxplus
229F minusb boxminus
22A0 timesb boxtimes
22A1 sdotb dotsquare
22A2 vdash RightTee
22A3 dashv LeftTee
22A4 top DownTee
22A5 bottom bot UpTee
22A7 models
22A8 vDash DoubleRightTee
22A9 Vdash
22AA Vvdash
22AB VDash
22AC nvdash
22AD nvDash
22AE nVdash
22AF nVDash
22B0 prurel
22B2 vltri vartriangleleft LeftTriangle
22B3 vrtri vartriangleright RightTriangle
22B4 ltrie trianglelefteq LeftTriangleEqual
22B4+20D2 nvltrie
22B5 rtrie trianglerighteq RightTriangleEqual
22B5+20D2 nvrtrie
22B6 origof
22B7 imof
22B8 mumap multimap
22B9 hercon
22BA intcal intercal
22BB veebar
22BD barvee
22BE angrtvb
22BF lrtri
22C0 xwedge Wedge bigwedge
22C1 xvee Vee bigvee
22C2 xcap Intersection bigcap
22C3 xcup Union bigcup
22C4 diam diamond Diamond
22C6 sstarf Star
22C7 divonx divideontimes
22C8 bowtie
22C9 ltimes
22CA rtimes
22CB lthree leftthreetimes
22CC rthree rightthreetimes
22CD bsime backsimeq
22CE cuvee curlyvee
22CF cuwed curlywedge
22D0 Sub Subset
22D1 Sup Supset
22D2 Cap
22D3 Cup
22D4 fork pitchfork
22D5 epar
22D6 ltdot lessdot
22D7 gtdot gtrdot
22D8 Ll
22D8+338 nLl
22D9 Gg ggg
22D9+338 nGg
22DA leg LessEqualGreater lesseqgtr
22DA+FE00 lesg
22DB gel gtreqless GreaterEqualLess
22DB+FE00 gesl
22DE cuepr curlyeqprec
22DF cuesc curlyeqsucc
22E0 nprcue NotPrecedesSlantEqual
22E1 nsccue NotSucceedsSlantEqual
22E2 nsqsube NotSquareSubsetEqual
22E3 nsqsupe NotSquareSupersetEqual
22E6 lnsim
22E7 gnsim
22E8 prnsim precnsim
22E9 scnsim succnsim
22EA nltri ntriangleleft NotLeftTriangle
22EB nrtri ntriangleright NotRightTriangle
22EC nltrie ntrianglelefteq NotLeftTriangleEqual
22ED nrtrie ntrianglerighteq NotRightTriangleEqual
22EE vellip
22EF ctdot
22F0 utdot
22F1 dtdot
22F2 disin
22F3 isinsv
22F4 isins
22F5 isindot
22F5+338 notindot
22F6 notinvc
22F7 notinvb
22F9 isinE
22F9+338 notinE
22FA nisd
22FB xnis
22FC nis
22FD notnivc
22FE notnivb
2305 barwed barwedge
2306 Barwed doublebarwedge
2308 LeftCeiling
2309 RightCeiling
230A LeftFloor
230B RightFloor
230C drcrop
230D dlcrop
230E urcrop
230F ulcrop
2310 bnot
2312 profline
2313 profsurf
2315 telrec
2316 target
231C ulcorn ulcorner
231D urcorn urcorner
231E dlcorn llcorner
231F drcorn lrcorner
2322 frown sfrown
2323 smile ssmile
232D cylcty
232E profalar
2336 topbot
233D ovbar
233F solbar
237C angzarr
23B0 lmoust lmoustache
23B1 rmoust rmoustache
23B4 tbrk OverBracket
23B5 bbrk UnderBracket
23B6 bbrktbrk
23DC OverParenthesis
23DD UnderParenthesis
23DE OverBrace
23DF UnderBrace
23E2 trpezium
23E7 elinters
2423 blank
24C8 oS circledS
2500 boxh HorizontalLine
2502 boxv
250C boxdr
2510 boxdl
2514 boxur
2518 boxul
251C boxvr
2524 boxvl
252C boxhd
2534 boxhu
253C boxvh
2550 boxH
2551 boxV
2552 boxdR
2553 boxDr
2554 boxDR
2555 boxdL
2556 boxDl
2557 boxDL
2558 boxuR
2559 boxUr
255A boxUR
255B boxuL
255C boxUl
255D boxUL
255E boxvR
255F boxVr
2560 boxVR
2561 boxvL
2562 boxVl
2563 boxVL
2564 boxHd
2565 boxhD
2566 boxHD
2567 boxHu
2568 boxhU
2569 boxHU
256A boxvH
256B boxVh
256C boxVH
2580 uhblk
2584 lhblk
2588 block
2591 blk14
2592 blk12
2593 blk34
25A1 squ square Square
25AA squf squarf blacksquare FilledVerySmallSquare
25AB EmptyVerySmallSquare
25AD rect
25AE marker
25B1 fltns
25B3 xutri bigtriangleup
25B4 utrif blacktriangle
25B5 utri triangle
25B8 rtrif blacktriangleright
25B9 rtri triangleright
25BD xdtri bigtriangledown
25BE dtrif blacktriangledown
25BF dtri triangledown
25C2 ltrif blacktriangleleft
25C3 ltri triangleleft
25CA lozenge
25CB cir
25EC tridot
25EF xcirc bigcirc
25F8 ultri
25F9 urtri
25FA lltri
25FB EmptySmallSquare
25FC FilledSmallSquare
2605 starf bigstar
2606 star
260E phone
2640 female
2642 male
2660 spadesuit
2663 clubsuit
2665 heartsuit
2666 diamondsuit
266A sung
266D flat
266E natur natural
266F sharp
2713 check checkmark
2717 cross
2720 malt maltese
2736 sext
2758 VerticalSeparator
2772 lbbrk
2773 rbbrk
27C8 bsolhsub
27C9 suphsol
27E6 lobrk LeftDoubleBracket
27E7 robrk RightDoubleBracket
27E8 LeftAngleBracket langle
27E9 RightAngleBracket rangle
27EA Lang
27EB Rang
27EC loang
27ED roang
27F5 xlarr longleftarrow LongLeftArrow
27F6 xrarr longrightarrow LongRightArrow
27F7 xharr longleftrightarrow LongLeftRightArrow
27F8 xlArr Longleftarrow DoubleLongLeftArrow
27F9 xrArr Longrightarrow DoubleLongRightArrow
27FA xhArr Longleftrightarrow DoubleLongLeftRightArrow
27FC xmap longmapsto
27FF dzigrarr
2902 nvlArr
2903 nvrArr
2904 nvHarr
2905 Map
290C lbarr
290D rbarr bkarow
290E lBarr
290F rBarr dbkarow
2910 RBarr drbkarow
2911 DDotrahd
2912 UpArrowBar
2913 DownArrowBar
2916 Rarrtl
2919 latail
291A ratail
291B lAtail
291C rAtail
291D larrfs
291E rarrfs
291F larrbfs
2920 rarrbfs
2923 nwarhk
2924 nearhk
2925 searhk hksearow
2926 swarhk hkswarow
2927 nwnear
2928 nesear toea
2929 seswar tosa
292A swnwar
2933 rarrc
2933+338 nrarrc
2935 cudarrr
2936 ldca
2937 rdca
2938 cudarrl
2939 larrpl
293C curarrm
293D cularrp
2945 rarrpl
2948 harrcir
2949 Uarrocir
294A lurdshar
294B ldrushar
294E LeftRightVector
294F RightUpDownVector
2950 DownLeftRightVector
2951 LeftUpDownVector
2952 LeftVectorBar
2953 RightVectorBar
2954 RightUpVectorBar
2955 RightDownVectorBar
2956 DownLeftVectorBar
2957 DownRightVectorBar
2958 LeftUpVectorBar
2959 LeftDownVectorBar
295A LeftTeeVector
295B RightTeeVector
295C RightUpTeeVector
295D RightDownTeeVector
295E DownLeftTeeVector
295F DownRightTeeVector
2960 LeftUpTeeVector
2961 LeftDownTeeVector
2962 lHar
2963 uHar
2964 rHar
2965 dHar
2966 luruhar
2967 ldrdhar
2968 ruluhar
2969 rdldhar
296A lharul
296B llhard
296C rharul
296D lrhard
296E udhar UpEquilibrium
296F duhar ReverseUpEquilibrium
2970 RoundImplies
2971 erarr
2972 simrarr
2973 larrsim
2974 rarrsim
2975 rarrap
2976 ltlarr
2978 gtrarr
2979 subrarr
297B suplarr
297C lfisht
297D rfisht
297E ufisht
297F dfisht
2985 lopar
2986 ropar
298B lbrke
298C rbrke
298D lbrkslu
298E rbrksld
298F lbrksld
2990 rbrkslu
2991 langd
2992 rangd
2993 lparlt
2994 rpargt
2995 gtlPar
2996 ltrPar
299A vzigzag
299C vangrt
299D angrtvbd
29A4 ange
29A5 range
29A6 dwangle
29A7 uwangle
29A8 angmsdaa
29A9 angmsdab
29AA angmsdac
29AB angmsdad
29AC angmsdae
29AD angmsdaf
29AE angmsdag
29AF angmsdah
29B0 bemptyv
29B1 demptyv
29B2 cemptyv
29B3 raemptyv
29B4 laemptyv
29B5 ohbar
29B6 omid
29B7 opar
29B9 operp
29BB olcross
29BC odsold
29BE olcir
29BF ofcir
29C0 olt
29C1 ogt
29C2 cirscir
29C3 cirE
29C4 solb
29C5 bsolb
29C9 boxbox
29CD trisb
29CE rtriltri
29CF LeftTriangleBar
29CF+338 NotLeftTriangleBar
29D0 RightTriangleBar
29D0+338 NotRightTriangleBar
29DC iinfin
29DD infintie
29DE nvinfin
29E3 eparsl
29E4 smeparsl
29E5 eqvparsl
29EB lozf blacklozenge
29F4 RuleDelayed
29F6 dsol
2A00 xodot bigodot
2A01 xoplus bigoplus
2A02 xotime bigotimes
2A04 xuplus biguplus
2A06 xsqcup bigsqcup
2A0C qint iiiint
2A0D fpartint
2A10 cirfnint
2A11 awint
2A12 rppolint
2A13 scpolint
2A14 npolint
2A15 pointint
2A16 quatint
2A17 intlarhk
2A22 pluscir
2A23 plusacir
2A24 simplus
2A25 plusdu
2A26 plussim
2A27 plustwo
2A29 mcomma
2A2A minusdu
2A2D loplus
2A2E roplus
2A2F Cross
2A30 timesd
2A31 timesbar
2A33 smashp
2A34 lotimes
2A35 rotimes
2A36 otimesas
2A37 Otimes
2A38 odiv
2A39 triplus
2A3A triminus
2A3B tritime
2A3C iprod intprod
2A3F amalg
2A40 capdot
2A42 ncup
2A43 ncap
2A44 capand
2A45 cupor
2A46 cupcap
2A47 capcup
2A48 cupbrcap
2A49 capbrcup
2A4A cupcup
2A4B capcap
2A4C ccups
2A4D ccaps
2A50 ccupssm
2A53 And
2A54 Or
2A55 andand
2A56 oror
2A57 orslope
2A58 andslope
2A5A andv
2A5B orv
2A5C andd
2A5D ord
2A5F wedbar
2A66 sdote
2A6A simdot
2A6D congdot
2A6D+338 ncongdot
2A6E easter
2A6F apacir
2A70 apE
2A70+338 napE
2A71 eplus
2A72 pluse
2A73 Esim
2A74 Colone
2A75 Equal
2A77 eDDot ddotseq
2A78 equivDD
2A79 ltcir
2A7A gtcir
2A7B ltquest
2A7C gtquest
2A7D les LessSlantEqual leqslant
2A7D+338 nles NotLessSlantEqual nleqslant
2A7E ges GreaterSlantEqual geqslant
2A7E+338 nges NotGreaterSlantEqual ngeqslant
2A7F lesdot
2A80 gesdot
2A81 lesdoto
2A82 gesdoto
2A83 lesdotor
2A84 gesdotol
2A85 lap lessapprox
2A86 gap gtrapprox
2A87 lne lneq
2A88 gne gneq
2A89 lnap lnapprox
2A8A gnap gnapprox
2A8B lEg lesseqqgtr
2A8C gEl gtreqqless
2A8D lsime
2A8E gsime
2A8F lsimg
2A90 gsiml
2A91 lgE
2A92 glE
2A93 lesges
2A94 gesles
2A95 els eqslantless
2A96 egs eqslantgtr
2A97 elsdot
2A98 egsdot
2A99 el
2A9A eg
2A9D siml
2A9E simg
2A9F simlE
2AA0 simgE
2AA1 LessLess
2AA1+338 NotNestedLessLess
2AA2 GreaterGreater
2AA2+338 NotNestedGreaterGreater
2AA4 glj
2AA5 gla
2AA6 ltcc
2AA7 gtcc
2AA8 lescc
2AA9 gescc
2AAA smt
2AAB lat
2AAC smte
2AAC+FE00 smtes
2AAD late
2AAD+FE00 lates
2AAE bumpE
2AAF pre preceq PrecedesEqual
2AAF+338 npre npreceq NotPrecedesEqual
2AB0 sce succeq SucceedsEqual
2AB0+338 nsce nsucceq NotSucceedsEqual
2AB3 prE
2AB4 scE
2AB5 prnE precneqq
2AB6 scnE succneqq
2AB7 prap precapprox
2AB8 scap succapprox
2AB9 prnap precnapprox
2ABA scnap succnapprox
2ABB Pr
2ABC Sc
2ABD subdot
2ABE supdot
2ABF subplus
2AC0 supplus
2AC1 submult
2AC2 supmult
2AC3 subedot
2AC4 supedot
2AC5 subE subseteqq
2AC5+338 nsubE nsubseteqq
2AC6 supE supseteqq
2AC6+338 nsupE nsupseteqq
2AC7 subsim
2AC8 supsim
2ACB subnE subsetneqq
2ACB+FE00 vsubnE varsubsetneqq
2ACC supnE supsetneqq
2ACC+FE00 vsupnE varsupsetneqq
2ACF csub
2AD0 csup
2AD1 csube
2AD2 csupe
2AD3 subsup
2AD4 supsub
2AD5 subsub
2AD6 supsup
2AD7 suphsub
2AD8 supdsub
2AD9 forkv
2ADA topfork
2ADB mlcp
2AE4 Dashv DoubleLeftTee
2AE6 Vdashl
2AE7 Barv
2AE8 vBar
2AE9 vBarv
2AEB Vbar
2AEC Not
2AED bNot
2AEE rnmid
2AEF cirmid
2AF0 midcir
2AF1 topcir
2AF2 nhpar
2AF3 parsim
2AFD parsl
2AFD+20E5 nparsl
FB00 fflig
FB01 filig
FB02 fllig
FB03 ffilig
FB04 ffllig
"""

# HTML 4.01 names whose HTML5 meaning differs.
_HTML5_OVERRIDES = {'lang': 0x27E8, 'rang': 0x27E9}

# Cyrillic: (name stem, capital code point); the small letter's name is the
# stem in lower case.
_CYRILLIC = [
    ('A', 0x410), ('B', 0x411), ('V', 0x412), ('G', 0x413), ('D', 0x414),
    ('IE', 0x415), ('ZH', 0x416), ('Z', 0x417), ('I', 0x418), ('J', 0x419),
    ('K', 0x41A), ('L', 0x41B), ('M', 0x41C), ('N', 0x41D), ('O', 0x41E),
    ('P', 0x41F), ('R', 0x420), ('S', 0x421), ('T', 0x422), ('U', 0x423),
    ('F', 0x424), ('KH', 0x425), ('TS', 0x426), ('CH', 0x427), ('SH', 0x428),
    ('SHCH', 0x429), ('HARD', 0x42A), ('Y', 0x42B), ('SOFT', 0x42C),
    ('E', 0x42D), ('YU', 0x42E), ('YA', 0x42F),
    ('IO', 0x401), ('DJ', 0x402), ('GJ', 0x403), ('Juk', 0x404), ('DS', 0x405),
    ('Iuk', 0x406), ('YI', 0x407), ('Jser', 0x408), ('LJ', 0x409), ('NJ', 0x40A),
    ('TSH', 0x40B), ('KJ', 0x40C), ('Ubr', 0x40E), ('DZ', 0x40F),
]

# Mathematical letters: suffix -> (capital A, small a, letters that live in
# the Letterlike Symbols block instead).
_MATH_LETTERS = {
    'fr': (0x1D504, 0x1D51E, {'C': 0x212D, 'H': 0x210C, 'I': 0x2111, 'R': 0x211C, 'Z': 0x2128}),
    'opf': (0x1D538, 0x1D552, {'C': 0x2102, 'H': 0x210D, 'N': 0x2115, 'P': 0x2119,
                               'Q': 0x211A, 'R': 0x211D, 'Z': 0x2124}),
    'scr': (0x1D49C, 0x1D4B6, {'B': 0x212C, 'E': 0x2130, 'F': 0x2131, 'H': 0x210B,
                               'I': 0x2110, 'L': 0x2112, 'M': 0x2133, 'R': 0x211B,
                               'e': 0x212F, 'g': 0x210A, 'o': 0x2134}),
}


def _build():
    name2codepoint = {}
    words = _HTML4.split()
    for k in range(0, len(words), 2):
        name2codepoint[words[k]] = int(words[k + 1], 16)

    names = {}
    for name, cp in name2codepoint.items():
        names[name] = chr(_HTML5_OVERRIDES.get(name, cp))
    for line in _HTML5.splitlines():
        parts = line.split()
        if not parts:
            continue
        text = ''.join(chr(int(h, 16)) for h in parts[0].split('+'))
        for name in parts[1:]:
            names[name] = text
    for stem, cp in _CYRILLIC:
        names[stem + 'cy'] = chr(cp)
        small = cp + 0x20 if cp >= 0x410 else cp + 0x50
        names[stem.lower() + 'cy'] = chr(small)
    for suffix, (capital, small, exceptions) in _MATH_LETTERS.items():
        for k in range(26):
            for letter, base in ((chr(65 + k), capital), (chr(97 + k), small)):
                names[letter + suffix] = chr(exceptions.get(letter, base + k))

    html5 = {}
    for name in sorted(names):
        html5[name + ';'] = names[name]
    for name in _LEGACY.split():
        html5[name] = names[name]
    return name2codepoint, html5


name2codepoint, html5 = _build()
codepoint2name = {cp: name for name, cp in name2codepoint.items()}
entitydefs = {name: chr(cp) for name, cp in name2codepoint.items()}
del _build
