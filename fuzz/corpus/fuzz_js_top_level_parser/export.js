/* Node scripts generated from Cascor. */

this.__cascorVersion = "2.747";

this.__json_nodeParams =
[ {"name": "Amount"}
{"name": "Radius"} ];   // end of '__json_nodeParams'


this.renderNodeOutput = function(env, params) {
var s = "};"; // }
return /[}]/.test(s) ? 1 : 2;
};   // end of function 'renderNodeOutput'
